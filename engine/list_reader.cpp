#include "list_reader.h"

#include <ctype.h>
#include <stdint.h>

#define LIST_END (-1)
#define CTRL_Z 0x1A
// Sign, prefix and digits together.
#define COUNT_WIDTH 15

void OpenListStream(ListStream* stream, ListByteSource readByte, void* source) {
    stream->readByte = readByte;
    stream->source = source;
    stream->lookahead = LIST_NO_CHAR;
    stream->pending = LIST_NO_CHAR;
    stream->ended = false;
}

static int ReadRawByte(ListStream* stream) {
    if (stream->lookahead != LIST_NO_CHAR) {
        int c = stream->lookahead;
        stream->lookahead = LIST_NO_CHAR;
        return c;
    }
    if (stream->ended) return LIST_END;
    int c = stream->readByte(stream->source);
    if (c == LIST_END || c == CTRL_Z) {
        stream->ended = true;
        return LIST_END;
    }
    return c;
}

// One character as text mode delivers it: CR LF becomes LF.
static int ReadTextChar(ListStream* stream) {
    if (stream->pending != LIST_NO_CHAR) {
        int c = stream->pending;
        stream->pending = LIST_NO_CHAR;
        return c;
    }
    int c = ReadRawByte(stream);
    if (c != '\r') return c;
    int next = ReadRawByte(stream);
    if (next == '\n') return '\n';
    if (next != LIST_END) stream->lookahead = next;
    return '\r';
}

static void PutBack(ListStream* stream, int c) {
    if (c != LIST_END) stream->pending = c;
}

static int DigitValue(int c, int base) {
    int value;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else
        return -1;
    return value < base ? value : -1;
}

int ReadListCount(ListStream* stream, bool* readable) {
    *readable = false;
    int c = ReadTextChar(stream);
    while (c != LIST_END && isspace(c)) c = ReadTextChar(stream);

    int used = 0;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        used++;
        c = ReadTextChar(stream);
    }

    int base = 10;
    uint64_t magnitude = 0;
    int digits = 0;
    if (c == '0' && used < COUNT_WIDTH) {
        // A leading zero is a digit of its own: "0" and "08" read as zero.
        used++;
        digits++;
        c = ReadTextChar(stream);
        if ((c == 'x' || c == 'X') && used < COUNT_WIDTH) {
            used++;
            c = ReadTextChar(stream);
            base = 16;
            digits = 0;
        } else {
            base = 8;
        }
    }
    int value;
    while (used < COUNT_WIDTH && c != LIST_END && (value = DigitValue(c, base)) >= 0) {
        // At most 15 hexadecimal digits: the magnitude cannot overflow.
        magnitude = magnitude * base + value;
        used++;
        digits++;
        c = ReadTextChar(stream);
    }
    PutBack(stream, c);
    if (digits == 0) return 0;

    *readable = true;
    if (negative) return magnitude > uint64_t(INT32_MAX) + 1 ? INT32_MIN : int(-int64_t(magnitude));
    return magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int(magnitude);
}

void ReadListName(ListStream* stream, char* name) {
    int length = 0;
    while (length < LIST_NAME_SIZE - 1) {
        int c = ReadTextChar(stream);
        if (c == LIST_END || c == '\n') break;
        name[length++] = char(c);
    }
    name[length] = '\0';
}
