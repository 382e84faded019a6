/*
 * Looks up a member by name, going from the end record at the tail to the central directory and on
 * to the member's local header, then copies stored data or passes deflated data to inflateRaw.
 * Header numbers are read through little, which checks bounds, so an offset past the end traps
 * there.
 */
#include "zip_entry_reader.h"

#include <zlib.h>

#include <cstdint>

namespace zentrova::fuzzing {

namespace {

uint32_t little(std::string_view bytes, size_t at, int width) {
    if (at + static_cast<size_t>(width) > bytes.size()) __builtin_trap();
    uint32_t value = 0;
    // Goes from the last byte down, since the lowest byte comes first: 50 4B 05 06 gives
    // 0x06054b50.
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string inflateRaw(std::string_view compressed, size_t expected) {
    std::string out(expected, '\0');
    z_stream stream{};
    // Negative window bits select raw deflate, as zip members carry no zlib header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) __builtin_trap();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    // The buffer has exactly the expected size, so a longer stream stops short of Z_STREAM_END and
    // a shorter one fails the total_out test.
    if (status != Z_STREAM_END || stream.total_out != expected) __builtin_trap();
    return out;
}

}  // namespace

std::string zipEntry(std::string_view archive, std::string_view name) {
    // The end-of-central-directory record: the last 22 bytes of an archive without a comment.
    if (archive.size() < 22) __builtin_trap();
    const size_t end = archive.size() - 22;
    if (little(archive, end, 4) != 0x06054b50) __builtin_trap();
    const uint32_t entries = little(archive, end + 10, 2);
    size_t at = little(archive, end + 16, 4);
    for (uint32_t i = 0; i < entries; ++i) {
        if (little(archive, at, 4) != 0x02014b50) __builtin_trap();
        const uint32_t method = little(archive, at + 10, 2);
        const uint32_t compressedSize = little(archive, at + 20, 4);
        const uint32_t size = little(archive, at + 24, 4);
        const uint32_t nameLength = little(archive, at + 28, 2);
        const uint32_t extraLength = little(archive, at + 30, 2);
        const uint32_t commentLength = little(archive, at + 32, 2);
        const uint32_t local = little(archive, at + 42, 4);
        if (archive.substr(at + 46, nameLength) == name) {
            // The local header has its own name and extra lengths, and its extra field can differ
            // from the central one, so the data offset uses the local values.
            const size_t dataAt =
                local + 30 + little(archive, local + 26, 2) + little(archive, local + 28, 2);
            if (dataAt + compressedSize > archive.size()) __builtin_trap();
            const std::string_view stored = archive.substr(dataAt, compressedSize);
            if (method == 0) return std::string(stored);
            if (method != 8) __builtin_trap();
            return inflateRaw(stored, size);
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
    __builtin_trap();
}

}  // namespace zentrova::fuzzing
