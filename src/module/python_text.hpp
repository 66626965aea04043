// Text that crosses into Python. The native side keeps text as bytes, and the
// bytes of a file in another encoding need not be UTF-8: read as Python text
// they are decoded with U+FFFD for every invalid sequence, never an exception.
// Paths go the other way in the file-system encoding, so a name the OS gave
// as str with surrogates (a file name that is not UTF-8) reaches the file.
#pragma once

#include <string>
#include <vector>

#include <nanobind/nanobind.h>

namespace quarn {

// `text` as a Python str, invalid UTF-8 replaced.
[[nodiscard]] inline nanobind::str python_text(const std::string& text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) throw nanobind::python_error();
    return nanobind::steal<nanobind::str>(decoded);
}

// A list of texts as a new Python list of str, invalid UTF-8 replaced.
[[nodiscard]] inline nanobind::list python_texts(const std::vector<std::string>& texts) {
    nanobind::list out;
    for (const std::string& text : texts) out.append(python_text(text));
    return out;
}

// The bytes the OS takes for a path given as str (surrogates included).
[[nodiscard]] inline std::string path_bytes(nanobind::str path) {
    PyObject* encoded = PyUnicode_EncodeFSDefault(path.ptr());
    if (encoded == nullptr) throw nanobind::python_error();
    const nanobind::bytes bytes = nanobind::steal<nanobind::bytes>(encoded);
    return std::string(bytes.c_str(), bytes.size());
}

}  // namespace quarn
