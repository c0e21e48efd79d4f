# win32_add_resources(<target> <script.rc> [INCLUDES dirs...] [DEPENDS files...]): compiles a
# resource script with windres into <target>.res, in both builds alike, and
# links it into the program. The Windows build turns the .res into an object
# as the linker wants it; natively the .res bytes go into the program as they
# are, and the layer's FindResourceA reads them. INCLUDES are more folders
# where the script's includes and files are found, beside its own; DEPENDS
# names the files it brings in (bitmaps, icons, manifests), so that a change
# rebuilds it.
find_program(TEVRA_WINDRES NAMES i686-w64-mingw32-windres REQUIRED)

function(win32_add_resources target rcfile)
  cmake_parse_arguments(R "" "" "INCLUDES;DEPENDS" ${ARGN})
  get_filename_component(script "${rcfile}" ABSOLUTE)
  get_filename_component(script_dir "${script}" DIRECTORY)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}.res)
  set(includes -I ${script_dir})
  foreach(dir IN LISTS R_INCLUDES)
    list(APPEND includes -I ${dir})
  endforeach()
  # The build's own C compiler preprocesses the script: the cross compiler
  # for Windows, the host's natively. The headers a script includes are its
  # own, so both see the same text.
  add_custom_command(OUTPUT ${res}
    COMMAND ${TEVRA_WINDRES} --preprocessor=${CMAKE_C_COMPILER}
            --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
            --preprocessor-arg=-MD --preprocessor-arg=-MF${res}.d --preprocessor-arg=-MT${res}
            ${includes} -O res -o ${res} ${script}
    DEPENDS ${script} ${R_DEPENDS}
    DEPFILE ${res}.d
    COMMENT "Compiling resource script ${rcfile} for ${target}"
    VERBATIM)
  set_property(TARGET ${target} PROPERTY WIN32_RES ${res})
  win32_link_res(${target} ${res})
endfunction()

# win32_link_res(<target> <file.res>): links a compiled resource file into a
# program, for one that carries another program's resources.
function(win32_link_res target res)
  if(WIN32)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${target}_linked_res.obj)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${TEVRA_WINDRES} -J res -O coff -i ${res} -o ${obj}
      DEPENDS ${res}
      VERBATIM)
    set_source_files_properties(${obj} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${obj})
  else()
    set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_linked_res.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT [[
// The program's compiled resources, linked in byte for byte.
asm(".section .rodata\n"
    ".balign 4\n"
    "win32_res_begin:\n"
    ".incbin \"@res@\"\n"
    "win32_res_end:\n"
    ".previous\n");

extern "C" const unsigned char win32_res_begin[];
extern "C" const unsigned char win32_res_end[];

extern "C" const unsigned char* win32_program_res(unsigned long* size) {
    *size = static_cast<unsigned long>(win32_res_end - win32_res_begin);
    return win32_res_begin;
}
]] @ONLY)
    # Left out of the sanitizers: it only hands out two addresses, and their
    # data would name this generated file by its path in the build tree.
    set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS ${res} COMPILE_OPTIONS -fno-sanitize=all)
    target_sources(${target} PRIVATE ${src} ${res})
  endif()
endfunction()
