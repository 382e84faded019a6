#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zentrova {

class DynamicEventDataSource;
class ExportContext;
class HomeLogic;

// The JSON settings of the workspace, taken when an export starts.
struct JsonOptions {
    std::string style = "Pretty-print";   // "Minify" writes compact JSON, anything else indented
    std::string emptyValues = "Include";  // "Omit" leaves out empty members, anything else keeps them

    static JsonOptions from(const HomeLogic& logic);
};

// Writes the grid's rows as a JSON array with one object per row: field keys as member names, cell texts as
// string values, UTF-8 without byte-order mark.
class JsonExporter {
  public:
    // The export with its dialogs.
    static void exportAsJson(ExportContext& context, const DynamicEventDataSource& dataSource,
                             const HomeLogic& logic);
    // Generates and writes the file without dialogs; throws ExportError.
    static void writeFile(const DynamicEventDataSource& dataSource, const HomeLogic& logic,
                          const std::string& path);
    static void writeFile(const DynamicEventDataSource& dataSource, const JsonOptions& options,
                          const std::string& path);
    // Receives the bytes of a document in order, a piece at a time.
    using Sink = std::function<void(std::string_view bytes)>;
    // Generates the document into a sink (standard output, a pipe); exceptions of the sink pass through.
    static void writeTo(const DynamicEventDataSource& dataSource, const JsonOptions& options,
                        const Sink& sink);
    // The whole document.
    static std::string generate(const DynamicEventDataSource& dataSource, const JsonOptions& options);
};

}  // namespace zentrova
