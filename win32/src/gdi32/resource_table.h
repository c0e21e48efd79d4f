/* The resources linked into a program: natively, win32-rc writes a table
   from the program's resource script and defines win32_program_resources.
   Plain C layout, shared by the layer and the generated code. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct win32_resource {
    unsigned type;    /* RT_BITMAP and so on */
    unsigned id;      /* the integer name, or 0 when `name` is set */
    const char* name; /* an upper-case string name, or null */
    const unsigned char* data;
    unsigned long size;
};

struct win32_resource_table {
    unsigned count;
    const struct win32_resource* entries;
};

/* The program's table, or null for a program without resources. */
const struct win32_resource_table* win32_program_resources(void);

#ifdef __cplusplus
}
#endif
