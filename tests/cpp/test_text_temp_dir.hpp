// A private temporary directory for the text-input tests: fixture files are
// written into it and it is removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quarn {

class TextTempDir {
public:
    TextTempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/quarn_text_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        dir_ = pattern;
    }
    ~TextTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TextTempDir(const TextTempDir&) = delete;
    TextTempDir& operator=(const TextTempDir&) = delete;

    // Writes `bytes` to the file `name` in the directory and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
        return path;
    }

    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

}  // namespace quarn
