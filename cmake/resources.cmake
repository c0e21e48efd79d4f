# win32_add_resources(<target> <script.rc>): builds a resource script into a
# program. The Windows build compiles it with windres; natively the layer's
# win32-rc turns it into C++ holding the data, which LoadBitmapA finds.
if(WIN32)
  enable_language(RC)
endif()

function(win32_add_resources target rcfile)
  get_filename_component(script "${rcfile}" ABSOLUTE)
  get_filename_component(script_dir "${script}" DIRECTORY)
  if(WIN32)
    target_sources(${target} PRIVATE ${script})
    # windres finds the script's headers and bitmaps beside it.
    set_property(SOURCE ${script} APPEND PROPERTY INCLUDE_DIRECTORIES ${script_dir})
  else()
    get_filename_component(name "${script}" NAME_WE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}_rc.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND win32-rc --depfile ${out}.d -o ${out} ${script}
      DEPENDS win32-rc ${script}
      DEPFILE ${out}.d
      COMMENT "Compiling resource script ${name}.rc"
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
    # The generated table is laid out by the layer's own header.
    set_source_files_properties(${out} PROPERTIES
      INCLUDE_DIRECTORIES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../win32/src)
  endif()
endfunction()
