// Reads a component list: a count line, then names, in the C runtime's text
// mode (CR LF and LF end a line, a lone CR is an ordinary character, Ctrl-Z
// ends the file). Works on any byte source, so it can be tested and fuzzed
// without files.
#pragma once

#define LIST_NAME_SIZE 128
#define LIST_NO_CHAR (-2)

// Returns the next byte (0-255) of the source, or -1 at its end.
typedef int (*ListByteSource)(void* source);

struct ListStream {
    ListByteSource readByte;
    void* source;
    int lookahead;  // a byte read ahead after a CR, or LIST_NO_CHAR
    int pending;    // a text character put back, or LIST_NO_CHAR
    bool ended;     // the end or a Ctrl-Z was seen
};

void OpenListStream(ListStream* stream, ListByteSource readByte, void* source);

// Reads the count. Sets *readable to false, and returns 0, when the stream
// does not start with a number.
int ReadListCount(ListStream* stream, bool* readable);

// Reads the next name: the rest of the current line, at most
// LIST_NAME_SIZE - 1 characters; the line break is consumed, not kept.
void ReadListName(ListStream* stream, char* name);
