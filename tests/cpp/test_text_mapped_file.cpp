#include <string>

#include <gtest/gtest.h>

#include "test_text_temp_dir.hpp"
#include "text_input/mapped_file.hpp"

namespace quarn {
namespace {

TEST(MappedFile, MapsTheWholeFileAndClosesTheDescriptor) {
    TextTempDir dir;
    std::string content(10000, 'x');
    content[0] = 'a';
    content[9999] = 'z';
    MappedFile file(dir.write("data.csv", content));
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.fd, -1);
    ASSERT_TRUE(file.open());
    EXPECT_EQ(file.fd, -1);
    ASSERT_EQ(file.size, content.size());
    EXPECT_EQ(std::string(file.data, file.size), content);
}

TEST(MappedFile, OneByteFileIsMappedAndReadable) {
    TextTempDir dir;
    MappedFile file(dir.write("one.csv", "q"));
    ASSERT_TRUE(file.open());
    ASSERT_NE(file.data, nullptr);
    ASSERT_EQ(file.size, 1u);
    EXPECT_EQ(file.data[0], 'q');
    EXPECT_EQ(file.fd, -1);
}

TEST(MappedFile, EmptyFileOpensWithNothingMapped) {
    TextTempDir dir;
    MappedFile file(dir.write("empty.csv", ""));
    ASSERT_TRUE(file.open());
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.size, 0u);
    EXPECT_EQ(file.fd, -1);
    file.close();
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.size, 0u);
}

TEST(MappedFile, MissingFileFailsWithoutDescriptor) {
    TextTempDir dir;
    MappedFile file(dir.path() + "/missing.csv");
    EXPECT_FALSE(file.open());
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.size, 0u);
}

TEST(MappedFile, DirectoryOpensButCannotBeMapped) {
    TextTempDir dir;
    dir.write("entry.csv", "x");  // so that no file system reports the directory as empty
    MappedFile file(dir.path());
    EXPECT_FALSE(file.open());
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.size, 0u);
}

TEST(MappedFile, CloseIsSafeToRepeat) {
    TextTempDir dir;
    MappedFile never(dir.path() + "/never.csv");
    never.close();
    never.close();
    EXPECT_EQ(never.fd, -1);

    MappedFile file(dir.write("data.csv", "a,b\n1,2\n"));
    ASSERT_TRUE(file.open());
    file.close();
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.size, 0u);
    file.close();
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.fd, -1);
}

TEST(MappedFile, ReopeningReplacesTheMapping) {
    TextTempDir dir;
    MappedFile file(dir.write("data.csv", "abc"));
    ASSERT_TRUE(file.open());
    dir.write("data.csv", "abcdef");
    ASSERT_TRUE(file.open());
    EXPECT_EQ(std::string(file.data, file.size), "abcdef");
}

}  // namespace
}  // namespace quarn
