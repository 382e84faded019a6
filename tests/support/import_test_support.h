#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zentrova/byte_source.h"
#include "zentrova/import_ports.h"

// Fakes of the file import's ports, shared by the tests that import.
namespace zentrova::testing {

// Serves texts by path; any other path cannot be read, for the reason in `failure`.
class FakeReader : public FileReader {
public:
    std::map<std::string, std::string> texts;
    std::string failure = "Permission denied";
    std::unique_ptr<ByteSource> open(const std::string& path, std::string& error) override {
        const auto it = texts.find(path);
        if (it == texts.end()) {
            error = failure;
            return nullptr;
        }
        return std::make_unique<StringSource>(it->second);
    }
};

}  // namespace zentrova::testing
