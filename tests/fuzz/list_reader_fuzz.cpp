// Feeds arbitrary bytes to the component list reader and checks what every
// caller relies on: the reader ends, names are terminated and bounded, and
// an unreadable count is zero.
#include "list_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int ReadMemoryByte(void* source) {
    auto* memory = static_cast<Memory*>(source);
    if (memory->position >= memory->size) return -1;
    return memory->data[memory->position++];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Memory memory{data, size, 0};
    ListStream stream;
    OpenListStream(&stream, ReadMemoryByte, &memory);
    bool readable;
    int count = ReadListCount(&stream, &readable);
    if (!readable && count != 0) abort();
    // Every read consumes at least one byte until the input is used up, so
    // size + 2 reads reach the end; more reads must keep giving "".
    for (size_t i = 0; i < size + 4; i++) {
        char name[LIST_NAME_SIZE + 1];
        name[LIST_NAME_SIZE] = 'X';
        ReadListName(&stream, name);
        if (name[LIST_NAME_SIZE] != 'X' || strlen(name) >= LIST_NAME_SIZE) abort();
        if (memchr(name, '\n', strlen(name)) || memchr(name, 0x1A, strlen(name))) abort();
        if (i >= size + 2 && name[0] != '\0') abort();
    }
    return 0;
}
