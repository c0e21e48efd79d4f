// A machine folder of its own for a fuzz target that goes through the
// layer's files: on tmpfs when there is one, so that flushing costs nothing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "machine/root.h"

inline std::filesystem::path FuzzMachine() {
    static const std::filesystem::path root = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && base == "/tmp") base = tmp;
        std::string pattern = base + "/win32-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            perror("mkdtemp");
            abort();
        }
        setenv("WIN32_ROOT", pattern.c_str(), 1);
        if (win32::machine::Root() != std::filesystem::path(pattern)) abort();
        // Removed again at exit; a crash leaves it for the one who looks.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::getenv("WIN32_ROOT"), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return root;
}

inline void WriteHostFile(const std::filesystem::path& path, const void* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) abort();
}

inline std::string ReadHostFile(const std::filesystem::path& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}
