#include "zentrova/atomic_file_writer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>

#include "export_test_support.h"
#include "zentrova/csv_exporter.h"
#include "zentrova/excel_exporter.h"
#include "zentrova/export_error.h"
#include "zentrova/json_exporter.h"
#include "zentrova/temporary_files.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Ends when the last write end is closed, so on a pipe it blocks for as long as a writer is open.
std::string readAll(int fd) {
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
}

TEST(AtomicFileWriter, ReplacesContentAndKeepsPermissions) {
    testing::TempDir dir;
    const std::string target = dir.file("out.csv");
    // Longer than the new text, so leftover bytes would show if the file were overwritten in place
    // without truncation.
    testing::writeBytes(target, "old content that is longer");
    ::chmod(target.c_str(), 0640);
    AtomicFileWriter::writeWhole(target, "new");
    EXPECT_EQ(testing::readBytes(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_THAT(dir.entries(), ElementsAre("out.csv"));
}

TEST(AtomicFileWriter, UncommittedWriterLeavesTheTargetAlone) {
    testing::TempDir dir;
    const std::string target = dir.file("out.csv");
    testing::writeBytes(target, "old");
    {
        AtomicFileWriter writer(target);
        writer.write("half");
        EXPECT_EQ(std::filesystem::path(writer.temporaryPath()).parent_path(), dir.path());
        // Recognisable when a kill -9 leaves it behind.
        EXPECT_THAT(
            std::filesystem::path(writer.temporaryPath()).filename().string(),
            MatchesRegex("\\.out\\.csv\\.zentrova-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}"));
        EXPECT_EQ(testing::readBytes(target), "old");
    }
    EXPECT_EQ(testing::readBytes(target), "old");
    EXPECT_THAT(dir.entries(), ElementsAre("out.csv"));
}

// A kill -9 leaves the temporary file behind; the next write to the same target removes it once its process
// is gone, and leaves everything else alone.
TEST(AtomicFileWriter, TheNextWriteRemovesTheTemporaryFileOfAKilledProcess) {
    testing::TempDir dir;
    // The id of a process that has ended (and been waited for), and of one that runs.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string gone = std::to_string(child);
    const std::string running = std::to_string(::getppid());
    const std::vector<std::string> kept = {
        ".out.csv.zentrova-" + running + "-Ab12Cd",  // its process still runs
        ".other.csv.zentrova-" + gone + "-Ab12Cd",   // another target's
        ".out.csv.zentrova-Ab12Cd",                  // no process id in it
        ".out.csv.zentrova-" + gone + "-Ab12",       // not the writer's form
        "out.csv.zentrova-" + gone + "-Ab12Cd",      // not hidden
    };
    for (const std::string& name : kept) testing::writeBytes(dir.file(name), "x");
    testing::writeBytes(dir.file(".out.csv.zentrova-" + gone + "-Ab12Cd"), std::string(4096, 'x'));
    AtomicFileWriter::writeWhole(dir.file("out.csv"), "new");
    std::vector<std::string> expected = kept;
    expected.push_back("out.csv");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> entries = dir.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, expected);
}

TEST(AtomicFileWriter, WritesThroughASymbolicLink) {
    testing::TempDir dir;
    testing::writeBytes(dir.file("real.csv"), "old");
    std::filesystem::create_symlink(dir.file("real.csv"), dir.file("link.csv"));
    AtomicFileWriter::writeWhole(dir.file("link.csv"), "new");
    // Renaming onto the link's own path would replace the link with a regular file and leave
    // real.csv old.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.csv")));
    EXPECT_EQ(testing::readBytes(dir.file("real.csv")), "new");
}

// What an interrupted run's signal handler does: every temporary file still open goes.
TEST(AtomicFileWriter, TemporaryFileIsKnownToTheSignalHandlers) {
    testing::TempDir dir;
    AtomicFileWriter writer(dir.file("out.csv"));
    writer.write("half");
    ASSERT_EQ(dir.entries().size(), 1u);
    TemporaryFiles::removeAllNow();
    EXPECT_TRUE(dir.entries().empty());
}

TEST(AtomicFileWriter, DanglingLinkCreatesTheFileItPointsTo) {
    testing::TempDir dir;
    // The link text is relative and counts from the link's folder, not from the working directory.
    std::filesystem::create_symlink("made.csv", dir.file("link.csv"));
    AtomicFileWriter::writeWhole(dir.file("link.csv"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.csv")));
    EXPECT_EQ(testing::readBytes(dir.file("made.csv")), "new");
}

TEST(AtomicFileWriter, KeepsTheSetGroupIdBit) {
    testing::TempDir dir;
    const std::string target = dir.file("shared.csv");
    testing::writeBytes(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 02664), 0);
    AtomicFileWriter::writeWhole(target, "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02664u);
}

TEST(AtomicFileWriter, NamesAtTheFileSystemLimitWork) {
    testing::TempDir dir;
    // 251 + 4 = 255 bytes, the usual limit for one name on Linux. The temporary name adds a dot,
    // .zentrova- and six characters, 17 in all, so it would be 272 unless shortened.
    const std::string name = std::string(251, 'n') + ".csv";
    AtomicFileWriter::writeWhole(dir.file(name), "new");
    AtomicFileWriter::writeWhole(dir.file(name), "newer");
    EXPECT_EQ(testing::readBytes(dir.file(name)), "newer");
    EXPECT_THAT(dir.entries(), ElementsAre(name));
}

// Devices, FIFOs and open descriptors are not files to replace: the bytes go through them and they stay
// what they were.
TEST(AtomicFileWriter, WritesStraightThroughAFifo) {
    testing::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until the other end is opened too, so the reader needs a thread of its
    // own. Its readAll returns once the writer closes.
    auto received = std::async(std::launch::async, [&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        std::string text = readAll(fd);
        ::close(fd);
        return text;
    });
    AtomicFileWriter::writeWhole(fifo, "through");
    EXPECT_EQ(received.get(), "through");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_THAT(dir.entries(), ElementsAre("pipe"));
}

TEST(AtomicFileWriter, WritesStraightThroughADescriptorAndALinkToIt) {
    testing::TempDir dir;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string named = "/proc/self/fd/" + std::to_string(ends[1]);
    std::filesystem::create_symlink(named, dir.file("link"));
    {
        AtomicFileWriter writer(dir.file("link"));
        EXPECT_TRUE(writer.writesStraightThrough());
        writer.write("one ");
        writer.commit();
    }
    AtomicFileWriter::writeWhole("/dev/fd/" + std::to_string(ends[1]), "two");
    ::close(ends[1]);
    // The write end had to be closed first, or readAll would wait forever. Seven bytes fit in the
    // pipe's buffer, so unlike the FIFO test no second thread is needed.
    EXPECT_EQ(readAll(ends[0]), "one two");
    ::close(ends[0]);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
}

TEST(AtomicFileWriter, WritesStraightThroughACharacterDevice) {
    testing::TempDir dir;
    const std::string device = dir.file("null");
    // Device 1, 3 is Linux's null device. Creating one takes privileges, so an ordinary user skips
    // the test.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device";
    AtomicFileWriter::writeWhole(device, "gone");
    struct stat st {};
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_THAT(dir.entries(), ElementsAre("null"));
}

// Renaming needs only the folder's permission; a read-only file of the user's own stays as it is.
TEST(AtomicFileWriter, RefusesAFileTheUserCannotWrite) {
    testing::TempDir dir;
    // Lets the child create and rename files here after it gives up root, so that only the file's
    // own mode can stand in the way.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string target = dir.file("locked.csv");
    // Dropping root this way cannot be undone, so it happens in a child process. The child leaves
    // through _exit, which skips the destructors and exit handlers that belong to the parent's
    // run. Exit codes 10 to 13 tell which step failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root may write anything; the check is the one an ordinary user meets.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        // Written after the switch, so the child owns the file and its mode 0444 is what denies
        // the write.
        testing::writeBytes(target, "old");
        if (::chmod(target.c_str(), 0444) != 0) ::_exit(11);
        try {
            AtomicFileWriter::writeWhole(target, "new");
            ::_exit(12);
        } catch (const ExportError& e) {
            const bool denied = std::string(e.what()).ends_with(": Permission denied");
            ::_exit(denied && testing::readBytes(target) == "old" ? 0 : 13);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_THAT(dir.entries(), ElementsAre("locked.csv"));
}

TEST(AtomicFileWriter, FailuresNameTheTarget) {
    testing::TempDir dir;
    try {
        AtomicFileWriter::writeWhole(dir.file("nowhere/out.csv"), "x");
        FAIL();
    } catch (const ExportError& e) {
        // The message names the requested path, not a temporary one the user has never seen.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create \"" + dir.file("nowhere/out.csv") + "\": No such file or directory");
    }
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_THROW(AtomicFileWriter::writeWhole(dir.file("folder"), "x"), ExportError);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

// ---- A full disk, through each writer's file export ----------------------------------------------------

struct DiskFullWriter {
    const char* name;
    const char* file;
    std::function<ExportResult(const GridRows&, const std::string&)> exportFile;
};

const DiskFullWriter kDiskFullWriters[] = {
    {"CSV", "out.csv",
     [](const GridRows& rows, const std::string& path) {
         return CsvExporter::exportFile(rows, CsvOptions{}, path);
     }},
    {"XLSX", "out.xlsx",
     [](const GridRows& rows, const std::string& path) {
         return ExcelExporter::exportFile(rows, ExcelOptions{}, path);
     }},
    {"JSON", "out.json",
     [](const GridRows& rows, const std::string& path) {
         return JsonExporter::exportFile(rows, JsonOptions{}, path);
     }},
};

// Ends the child: status 0 when the case found nothing wrong, else 1 with what it found on standard error.
[[noreturn]] void finishChild(const std::string& problem) {
    if (problem.empty()) std::_Exit(0);
    std::fputs(problem.c_str(), stderr);
    std::_Exit(1);
}

// In the child: exports with the file size limited to `limit` bytes and says what went wrong, if anything.
std::string exportThroughAFullDisk(const DiskFullWriter& writer, const GridRows& rows, rlim_t limit,
                                   const testing::TempDir& dir, bool existing) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of ending the process
    const rlimit fileSize{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return "setrlimit failed\n";
    const ExportResult result = writer.exportFile(rows, dir.file(writer.file));
    std::string problem;
    if (result.written())
        problem += "reported as written\n";
    else if (result.error->find("File too large") == std::string::npos)
        problem += "the error does not say why: " + *result.error + "\n";
    const std::vector<std::string> expected =
        existing ? std::vector<std::string>{writer.file} : std::vector<std::string>{};
    if (dir.entries() != expected)
        for (const std::string& name : dir.entries()) problem += "left in the folder: " + name + "\n";
    if (existing && testing::readBytes(dir.file(writer.file)) != "precious")
        problem += "the target changed\n";
    return problem;
}

// The suffix makes these run before other tests start threads, as fork() wants.
class DiskFullDeathTest : public ::testing::Test {};

// A file-size limit fails writes as a full disk does (EFBIG instead of ENOSPC), at a chosen byte: before the
// first byte, halfway, and at the very last one, where only a writer that checks its final flush and close
// notices. Every writer must say so, leave no temporary file, and keep what the target held.
TEST_F(DiskFullDeathTest, EveryWriterFailsCleanlyWhenTheFileCannotGrow) {
    // Texts that do not compress away, so that the workbook is as large as the others.
    std::vector<std::vector<std::string>> cells;
    for (uint64_t i = 0; i < 400; ++i)
        cells.push_back({"Event " + std::to_string(i * 0x9E3779B97F4A7C15ull), std::to_string(i * 7919)});
    const auto rows = testing::makeDataSource({"summary", "location"}, cells);
    for (const DiskFullWriter& writer : kDiskFullWriters) {
        testing::TempDir sizing;
        ASSERT_TRUE(writer.exportFile(*rows, sizing.file(writer.file)).written()) << writer.name;
        const auto size = static_cast<rlim_t>(std::filesystem::file_size(sizing.file(writer.file)));
        for (const rlim_t limit : {rlim_t{0}, size / 2, size - 1}) {
            for (const bool existing : {true, false}) {
                SCOPED_TRACE(std::string(writer.name) + ", " + std::to_string(limit) + " of " +
                             std::to_string(size) + " bytes" + (existing ? ", over a file" : ""));
                testing::TempDir dir;
                if (existing) testing::writeBytes(dir.file(writer.file), "precious");
                EXPECT_EXIT(finishChild(exportThroughAFullDisk(writer, *rows, limit, dir, existing)),
                            ::testing::ExitedWithCode(0), "");
            }
        }
    }
}

}  // namespace
}  // namespace zentrova
