#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "zentrova/export_error.h"
#include "zentrova/export_options.h"
#include "zentrova/grid_rows.h"

namespace zentrova {

// Writes the grid's rows as delimited text: a header line of display names, then one line per row. Each
// field follows the rule of csvCell() (csv_cell.h); the text is encoded as encodeText() (text_encoder.h)
// encodes it.
class CsvExporter {
public:
    // Generates, encodes and writes the file (replacing it atomically); never throws.
    static ExportResult exportFile(const GridRows& dataSource, const CsvOptions& options,
                                   const std::string& path);
    // The same; throws ExportError.
    static void writeFile(const GridRows& dataSource, const CsvOptions& options, const std::string& path);

    // Receives the bytes of a file in order, a piece at a time.
    using Sink = std::function<void(std::string_view bytes)>;
    // Generates and encodes the file into a sink (standard output, a pipe); throws ExportError when a
    // character cannot be encoded, after earlier pieces have gone to the sink.
    // Rows are formatted and written `blockRows` at a time.
    static void writeTo(const GridRows& dataSource, const CsvOptions& options, const Sink& sink,
                        size_t blockRows = kExportBlockRows);

    // The whole text before encoding: the lines joined by the terminator, none after the last.
    static std::string generate(const GridRows& dataSource, const CsvOptions& options,
                                size_t blockRows = kExportBlockRows);
};

}  // namespace zentrova
