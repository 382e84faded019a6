/*
 * Turns grid rows into a JSON array with one object per row, keyed by column text, with cell
 * values written as strings. The rows pass block by block through a RapidJSON writer into a
 * buffering stream, which hands its chunks to a sink: a file for writeFile, a string for generate.
 * Both routes meet in writeTo, so layout and the handling of empty cells are decided in one place.
 */
#include "zentrova/json_exporter.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include <memory>

#include "zentrova/atomic_file_writer.h"
#include "zentrova/grid_rows.h"

namespace zentrova::json_detail {

// A RapidJSON output stream that fills a buffer and hands it on whenever it is full, so a large document is
// written while it is generated instead of being held whole in memory.
class ChunkStream {
public:
    using Ch = char;
    explicit ChunkStream(const JsonExporter::Sink& sink) : _sink(sink) { _allocate(kChunk); }
    void Put(char c) {
        if (_pos == _end) Flush();
        *_pos++ = c;
    }
    // The writer announces how much a value may take and then puts it without further checks.
    void Reserve(size_t n) {
        // Flushing frees no more than the buffer's own size. A larger request, say 3 MiB against
        // the 1 MiB chunk, gets a new buffer, which then stays in use.
        if (static_cast<size_t>(_end - _pos) >= n) return;
        Flush();
        if (static_cast<size_t>(_end - _begin) < n) _allocate(n);
    }
    void PutUnsafe(char c) { *_pos++ = c; }
    void Flush() {
        if (_pos == _begin) return;
        _sink(std::string_view(_begin, static_cast<size_t>(_pos - _begin)));
        _pos = _begin;
    }

private:
    static constexpr size_t kChunk = size_t{1} << 20;
    // Held by reference, so the sink must outlive the stream.
    const JsonExporter::Sink& _sink;
    std::unique_ptr<char[]> _buffer;
    char* _begin = nullptr;
    char* _pos = nullptr;
    char* _end = nullptr;

    // Discards the old buffer with its contents, so a caller with pending bytes must flush first.
    void _allocate(size_t n) {
        _buffer = std::make_unique_for_overwrite<char[]>(n);
        _begin = _pos = _buffer.get();
        _end = _begin + n;
    }
};

}  // namespace zentrova::json_detail

namespace rapidjson {
// RapidJSON's generic PutReserve does nothing, so without this specialization no room would be
// made before PutUnsafe. Both must be declared before a writer over ChunkStream is first
// instantiated.
template <>
inline void PutReserve<zentrova::json_detail::ChunkStream>(zentrova::json_detail::ChunkStream& stream,
                                                           size_t count) {
    stream.Reserve(count);
}
template <>
inline void PutUnsafe<zentrova::json_detail::ChunkStream>(zentrova::json_detail::ChunkStream& stream,
                                                          char c) {
    stream.PutUnsafe(c);
}
}  // namespace rapidjson

namespace zentrova {

namespace {

using json_detail::ChunkStream;

// A template because PrettyWriter hides Writer's methods rather than overriding them: through a
// plain Writer reference the indentation would be lost.
template <class Writer>
void writeRows(Writer& writer, const GridRows& dataSource, bool omitEmpty, size_t blockRows) {
    const auto& columns = dataSource.columns();
    writer.StartArray();
    dataSource.forEachBlock(blockRows, [&](const GridRows::Block& block) {
        for (size_t row = block.begin(); row < block.end(); ++row) {
            writer.StartObject();
            for (size_t col = 0; col < columns.size(); ++col) {
                const std::string_view text = block.cell(row, col);
                // A row whose cells are all empty still yields {}, so the array keeps one entry
                // per row.
                if (omitEmpty && text.empty()) continue;
                const std::string_view key = columns[col].text();
                writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
                writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
            }
            writer.EndObject();
        }
    });
    writer.EndArray();
}

}  // namespace

ExportResult JsonExporter::exportFile(const GridRows& dataSource, const JsonOptions& options,
                                      const std::string& path) {
    return captureExport([&] { writeFile(dataSource, options, path); });
}

void JsonExporter::writeFile(const GridRows& dataSource, const JsonOptions& options,
                             const std::string& path) {
    AtomicFileWriter file(path);
    writeTo(dataSource, options, [&file](std::string_view bytes) { file.write(bytes); });
    // Reached only if writeTo returns normally; an exception from the rows or the sink skips the
    // commit.
    file.commit();
}

void JsonExporter::writeTo(const GridRows& dataSource, const JsonOptions& options, const Sink& sink,
                           size_t blockRows) {
    ChunkStream stream(sink);
    const bool omitEmpty = options.emptyValues == JsonEmptyValues::Omit;
    if (options.style == JsonStyle::Minify) {
        rapidjson::Writer<ChunkStream> writer(stream);
        writeRows(writer, dataSource, omitEmpty, blockRows);
    } else {
        rapidjson::PrettyWriter<ChunkStream> writer(stream);
        writer.SetIndent(' ', 2);
        writeRows(writer, dataSource, omitEmpty, blockRows);
    }
    // Hands on the last, partly filled chunk; with nothing pending it does nothing.
    stream.Flush();
}

std::string JsonExporter::generate(const GridRows& dataSource, const JsonOptions& options, size_t blockRows) {
    std::string out;
    writeTo(
        dataSource, options, [&out](std::string_view bytes) { out += bytes; }, blockRows);
    return out;
}

}  // namespace zentrova
