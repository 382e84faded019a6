#include "zentrova/atomic_file_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "export_test_support.h"
#include "zentrova/export_error.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;

TEST(AtomicFileWriter, ReplacesContentAndKeepsPermissions) {
    testing::TempDir dir;
    const std::string target = dir.file("out.csv");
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
        EXPECT_EQ(testing::readBytes(target), "old");
    }
    EXPECT_EQ(testing::readBytes(target), "old");
    EXPECT_THAT(dir.entries(), ElementsAre("out.csv"));
}

TEST(AtomicFileWriter, WritesThroughASymbolicLink) {
    testing::TempDir dir;
    testing::writeBytes(dir.file("real.csv"), "old");
    std::filesystem::create_symlink(dir.file("real.csv"), dir.file("link.csv"));
    AtomicFileWriter::writeWhole(dir.file("link.csv"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.csv")));
    EXPECT_EQ(testing::readBytes(dir.file("real.csv")), "new");
}

TEST(AtomicFileWriter, FailuresNameTheTarget) {
    testing::TempDir dir;
    try {
        AtomicFileWriter::writeWhole(dir.file("nowhere/out.csv"), "x");
        FAIL();
    } catch (const ExportError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create \"" + dir.file("nowhere/out.csv") + "\": No such file or directory");
    }
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_THROW(AtomicFileWriter::writeWhole(dir.file("folder"), "x"), ExportError);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

}  // namespace
}  // namespace zentrova
