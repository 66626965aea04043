// The probe reads regular files only: a directory, a FIFO, a device or a
// path with a zero byte fails with the open message before anything is
// opened, so a FIFO without a writer never blocks it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_text_temp_dir.hpp"
#include "text_input/file_probe.hpp"

namespace quarn {
namespace {

std::string open_message(const std::string& path) {
    return "Cannot open file: '" + path + "'\nCheck: file exists, readable permissions, valid path";
}

std::string probe_error(const std::string& path) {
    FileProbe probe(path, ProfileOptions{});
    try {
        probe.probe();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(FileProbeSpecialFiles, RefusesWhatIsNotARegularFile) {
    TextTempDir dir;
    for (const std::string& path : {dir.path(), std::string("/dev/null"), dir.path() + "/missing.csv"}) {
        EXPECT_EQ(probe_error(path), open_message(path)) << path;
    }
}

// In a child process, so that a probe blocked on the FIFO ends in SIGALRM
// instead of stalling the test run.
[[noreturn]] void probe_fifo(const std::string& path) {
    alarm(30);
    std::exit(probe_error(path) == open_message(path) ? 0 : 1);
}

TEST(FileProbeSpecialFilesDeathTest, RefusesAFifoWithoutWaitingForAWriter) {
    TextTempDir dir;
    const std::string fifo = dir.path() + "/pipe.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(probe_fifo(fifo), ::testing::ExitedWithCode(0), "");
}

TEST(FileProbeSpecialFiles, RefusesAPathWithAZeroByteRatherThanReadingItsPrefix) {
    TextTempDir dir;
    const std::string prefix = dir.write("t.csv", "a,b\n1,2\n");
    const std::string path = prefix + std::string(1, '\0') + ".other";
    // An exception's text is a C string: it ends at the zero byte.
    EXPECT_EQ(probe_error(path), std::string(open_message(path).c_str()));
}

TEST(FileProbeSpecialFiles, FollowsASymbolicLinkToARegularFile) {
    TextTempDir dir;
    const std::string target = dir.write("t.csv", "a,b\n1,2\n");
    const std::string link = dir.path() + "/link.csv";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    FileProbe probe(link, ProfileOptions{});
    probe.probe();
    EXPECT_EQ(probe.column_names, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace quarn
