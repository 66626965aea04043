/*
 * Checks MappedFile over its life: built with a path it holds nothing, open() maps the file and
 * fills data and size, and close() empties them again. The tests work on files in a temporary
 * directory and read through data only after open() has returned true. A failed open must leave
 * null data, size 0 and fd -1. The last test covers a file that shrinks while it is mapped, which
 * faulted() reports.
 */
#include <unistd.h>

#include <string>
#include <thread>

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
    // A mapping stays valid after its descriptor is closed, so fd is back at -1 while data can
    // still be read.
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
    // mmap rejects a length of zero, so an empty file counts as opened with null data; callers go
    // by the result of open(), not by data.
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
    // There is no close() in between: the second open must replace the 3-byte mapping and take the
    // new size, 6.
    ASSERT_TRUE(file.open());
    EXPECT_EQ(std::string(file.data, file.size), "abcdef");
}

// A file cut short after mapping: the pages past its new end read as zeros
// instead of raising SIGBUS, and the mapping says that it faulted. Reading
// from another thread works the same way.
TEST(MappedFile, TruncatedFileReadsAsZerosAndReportsTheFault) {
    TextTempDir dir;
    const std::string path = dir.write("cut.csv", std::string(1 << 20, 'y'));
    MappedFile file(path);
    ASSERT_TRUE(file.open());
    EXPECT_FALSE(file.faulted());
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    size_t sum = 0;
    std::thread reader([&] {
        // One read per 4096 bytes makes 256 reads of the 1 MiB mapped. Offset 0 still holds 'y';
        // offsets from 4096 up lie past the 10 bytes left and add 0.
        for (uint64_t i = 0; i < file.size; i += 4096) sum += static_cast<unsigned char>(file.data[i]);
    });
    reader.join();
    EXPECT_EQ(sum, static_cast<size_t>('y'));  // only the first page is left, the rest reads as zeros
    EXPECT_TRUE(file.faulted());
    file.close();
    MappedFile again(path);
    ASSERT_TRUE(again.open());
    EXPECT_FALSE(again.faulted());
    EXPECT_EQ(std::string(again.data, again.size), std::string(10, 'y'));
}

}  // namespace
}  // namespace quarn
