#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

class DynamicEventDataSource;
class ExportContext;
class HomeLogic;

// The CSV settings of the workspace, taken when an export starts.
struct CsvOptions {
    std::string delimiter = ",";
    std::string lineTerminator = "Unix (LF)";
    std::string encoding = "Unicode UTF-8";
    bool alwaysQuote = true;
    bool stripLinebreaks = true;

    static CsvOptions from(const HomeLogic& logic);
};

// Writes the grid's rows as delimited text: a header line of display names, then one line per row.
class CsvExporter {
  public:
    // The export with its dialogs.
    static void exportAsCsv(ExportContext& context, const DynamicEventDataSource& dataSource,
                            const HomeLogic& logic);
    // Generates, encodes and writes the file without dialogs; throws ExportError.
    static void writeFile(const DynamicEventDataSource& dataSource, const HomeLogic& logic,
                          const std::string& path);
    static void writeFile(const DynamicEventDataSource& dataSource, const CsvOptions& options,
                          const std::string& path);

    // The whole text before encoding: the lines joined by the terminator, none after the last.
    static std::string generate(const DynamicEventDataSource& dataSource, const CsvOptions& options);
    // The lines, header first.
    static std::vector<std::string> _generateCsvFromDataGrid(const DynamicEventDataSource& dataSource,
                                                             const CsvOptions& options);
    static std::string _makeCsvCell(std::string_view text, const CsvOptions& options);
    // Every CR, then every LF, becomes a space.
    static std::string _maybeStripLinebreaks(std::string_view text);
    // CR LF, CR or LF for the terminator setting.
    static std::string_view _lineTerminator(std::string_view setting);
    // The bytes of the file in the named encoding; throws ExportError when a character cannot be written.
    static std::string _encodeCsvStringAsync(std::string text, std::string_view encoding);

  private:
    static void _appendCell(std::string& out, std::string_view text, const CsvOptions& options);
    static void _appendHeader(std::string& out, const DynamicEventDataSource& dataSource,
                              const CsvOptions& options);
    static void _appendRow(std::string& out, const DynamicEventDataSource& dataSource, size_t row,
                           const CsvOptions& options);
};

}  // namespace zentrova
