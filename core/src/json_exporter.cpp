/*
 * Turns the rows of a data source into a JSON array with one object per row, either in a file or
 * in a string. Both routes share writeDocument, which picks a RapidJSON writer and feeds its
 * characters through a chunking stream into a sink. The file route passes chunks on to the file
 * writer and commits last, while the string route appends them to its result.
 */
#include "zentrova/json_exporter.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include "zentrova/atomic_file_writer.h"
#include "zentrova/dynamic_event_data_source.h"
#include "zentrova/export_sequence.h"
#include "zentrova/home_logic.h"

namespace zentrova {

namespace {

// A RapidJSON output stream that collects into a string and hands full chunks on, so a large document is
// written while it is generated instead of being held whole in memory.
template <class Sink>
class ChunkStream {
  public:
    using Ch = char;
    explicit ChunkStream(Sink& sink) : _sink(sink) { _buffer.reserve(kChunk + 64); }
    void Put(char c) {
        _buffer.push_back(c);
        // Put adds one character at a time, so the buffer is flushed at exactly 1,048,576
        // characters and never outgrows its reservation.
        if (_buffer.size() >= kChunk) Flush();
    }
    void Flush() {
        // An extra flush with nothing pending does not reach the sink.
        if (_buffer.empty()) return;
        // The view points into the buffer that is cleared next, so a sink must use or copy the
        // text during the call.
        _sink(std::string_view(_buffer));
        _buffer.clear();
    }

  private:
    static constexpr size_t kChunk = size_t{1} << 20;
    Sink& _sink;
    std::string _buffer;
};

// A template because PrettyWriter hides Writer's methods instead of overriding them; a call
// through a Writer reference would lose the indentation.
template <class Writer>
void writeRows(Writer& writer, const DynamicEventDataSource& dataSource, bool omitEmpty) {
    const auto& columns = dataSource.columns();
    writer.StartArray();
    for (size_t row = 0; row < dataSource.rowCount(); ++row) {
        writer.StartObject();
        for (size_t col = 0; col < columns.size(); ++col) {
            const std::string_view text = dataSource.cell(row, col);
            // With columns a and b and cells "x" and "", omitting gives {"a":"x"}, otherwise
            // {"a":"x","b":""}. A row with only empty cells still yields an object, so the array
            // keeps one element per row.
            if (omitEmpty && text.empty()) continue;
            const std::string_view key = columns[col].text();
            writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
            writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        }
        writer.EndObject();
    }
    writer.EndArray();
}

template <class Sink>
void writeDocument(Sink& sink, const DynamicEventDataSource& dataSource, const JsonOptions& options) {
    ChunkStream<Sink> stream(sink);
    const bool omitEmpty = options.emptyValues == "Omit";
    // Only the exact text "Minify" selects compact output; any other style is indented.
    if (options.style == "Minify") {
        rapidjson::Writer<ChunkStream<Sink>> writer(stream);
        writeRows(writer, dataSource, omitEmpty);
    } else {
        rapidjson::PrettyWriter<ChunkStream<Sink>> writer(stream);
        writer.SetIndent(' ', 2);
        writeRows(writer, dataSource, omitEmpty);
    }
    // Hands on the last partial chunk, without which the end of the document could be missing.
    stream.Flush();
}

}  // namespace

JsonOptions JsonOptions::from(const HomeLogic& logic) {
    return {logic.jsonStyle, logic.jsonEmptyValues};
}

void JsonExporter::exportAsJson(ExportContext& context, const DynamicEventDataSource& dataSource,
                                const HomeLogic& logic) {
    const ExportSequence sequence{
        .dialogTitle = "Save JSON File",
        .suggestedName = "exported_calendar.json",
        .progressMessage = "Generating JSON...",
        .pauseMilliseconds = 0,
        .checksScreenAfterWriting = false,
        .writeFile = [&dataSource, options = JsonOptions::from(logic)](
                         const std::string& path) { writeFile(dataSource, options, path); },
    };
    sequence.run(context, dataSource, logic);
}

void JsonExporter::writeFile(const DynamicEventDataSource& dataSource, const HomeLogic& logic,
                             const std::string& path) {
    writeFile(dataSource, JsonOptions::from(logic), path);
}

void JsonExporter::writeFile(const DynamicEventDataSource& dataSource, const JsonOptions& options,
                             const std::string& path) {
    AtomicFileWriter file(path);
    auto sink = [&file](std::string_view chunk) { file.write(chunk); };
    writeDocument(sink, dataSource, options);
    // Reached only if no write threw, so a failed export is never committed.
    file.commit();
}

std::string JsonExporter::generate(const DynamicEventDataSource& dataSource, const JsonOptions& options) {
    std::string out;
    auto sink = [&out](std::string_view chunk) { out += chunk; };
    writeDocument(sink, dataSource, options);
    return out;
}

}  // namespace zentrova
