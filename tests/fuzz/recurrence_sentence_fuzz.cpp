// libFuzzer entry for the recurrence rule as an English sentence: any rule text gives a sentence (or itself)
// without a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zentrova/recurrence_sentence.h"
#include "zentrova/text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view rule(reinterpret_cast<const char*>(data), size);
    const std::string sentence = zentrova::recurrenceSentence(rule);
    // Well-formed text stays well-formed: every writer passes the sentence on as it is.
    if (zentrova::isValidUtf8(rule) && !zentrova::isValidUtf8(sentence)) __builtin_trap();
    return sentence.size() == SIZE_MAX ? 1 : 0;
}
