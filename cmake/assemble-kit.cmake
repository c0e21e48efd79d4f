cmake_minimum_required(VERSION 3.25)

# Assembles the distribution folder: the three programs and the payload, and
# the native layer's modules (MODULES, a list) beside the programs; then the
# single setup file SINGLE, the self-extracting program SELFEXTRACT followed
# by the folder (PACKER, run with PYTHON).
# Run with -DPAYLOAD=... -DKIT=... -DSETUP=... -DUNINSTALL=... -DUNI=...
# -DSELFEXTRACT=... -DSINGLE=... -DPACKER=... -DPYTHON=...
# -DEPOCH=... [-DMODULES=...] [-DZIP=...] [-DOBJCOPY=...]. Fails
# naming every payload file that is missing.

set(required
  "Tevra Screen Saver.scr" FreeImage.dll Env.tvr Tevra.tvr Tevra.bmp Tevra.mid
  EULA.txt ReadMe.txt frames.cfg cubes.cfg)
set(missing "")
foreach(file IN LISTS required)
  if(NOT EXISTS "${PAYLOAD}/${file}" OR IS_DIRECTORY "${PAYLOAD}/${file}")
    list(APPEND missing "${file}")
  endif()
endforeach()

# The names a list gives after its count line; the count line itself may
# carry a name, as the setup program reads it.
function(listed_names list_file out)
  set(names "")
  if(EXISTS "${list_file}")
    file(STRINGS "${list_file}" lines)
    list(POP_FRONT lines first)
    string(REGEX REPLACE "^[ \t]*[-+]?(0[xX][0-9a-fA-F]+|[0-9]+)" "" rest "${first}")
    list(PREPEND lines "${rest}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "\r$" "" line "${line}")
      if(NOT line STREQUAL "")
        list(APPEND names "${line}")
      endif()
    endforeach()
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(scenes "")
foreach(pair "Frames;frames.cfg;Glass.tvr" "Cubes;cubes.cfg;Black.tvr")
  list(GET pair 0 folder)
  list(GET pair 1 list)
  list(GET pair 2 default)
  listed_names("${PAYLOAD}/${list}" names)
  if(NOT default IN_LIST names)
    list(APPEND names "${default}")
  endif()
  foreach(name IN LISTS names)
    if(NOT EXISTS "${PAYLOAD}/${folder}/${name}")
      list(APPEND missing "${folder}/${name}")
    endif()
    list(APPEND scenes "${folder}/${name}")
  endforeach()
endforeach()

if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "The payload folder ${PAYLOAD} lacks these files:\n  ${text}")
endif()

# objcopy stamps the Windows programs it writes with this time.
set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
file(REMOVE_RECURSE "${KIT}")
file(MAKE_DIRECTORY "${KIT}/Frames" "${KIT}/Cubes")
# Each copy with the same mode, whatever the checkout's umask gave the payload.
foreach(file IN LISTS required scenes)
  get_filename_component(folder "${KIT}/${file}" DIRECTORY)
  file(COPY "${PAYLOAD}/${file}" DESTINATION "${folder}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
# The programs and modules ship stripped; their debug information stays in
# the build, beside each as <file>.debug, linked from the shipped copy.
function(ship program out)
  if(OBJCOPY)
    execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${program}" "${program}.debug" RESULT_VARIABLE kept)
    get_filename_component(debug_dir "${program}" DIRECTORY)
    execute_process(COMMAND "${OBJCOPY}" --strip-debug --strip-unneeded --add-gnu-debuglink=${program}.debug
                            "${program}" "${out}"
                    WORKING_DIRECTORY "${debug_dir}" RESULT_VARIABLE stripped)
    if(kept OR stripped)
      message(FATAL_ERROR "Could not strip ${program} into ${out}")
    endif()
  else()
    file(COPY_FILE "${program}" "${out}")
  endif()
  file(CHMOD "${out}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endfunction()
ship("${SETUP}" "${KIT}/setup.exe")
ship("${UNINSTALL}" "${KIT}/uninstall.exe")
ship("${UNI}" "${KIT}/uni.exe")
foreach(module IN LISTS MODULES)
  get_filename_component(module_name "${module}" NAME)
  ship("${module}" "${KIT}/${module_name}")
endforeach()

# The single setup file: the stripped program, then the kit.
set(single_program "${SINGLE}.program")
ship("${SELFEXTRACT}" "${single_program}")
execute_process(COMMAND "${PYTHON}" "${PACKER}" "${single_program}" "${KIT}" "${SINGLE}" RESULT_VARIABLE packed)
file(REMOVE "${single_program}")
if(packed)
  message(FATAL_ERROR "Could not make ${SINGLE}")
endif()

if(ZIP)
  execute_process(COMMAND "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/kit-zip.py" "${KIT}" "${ZIP}" "${EPOCH}"
                  RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "Could not write ${ZIP}")
  endif()
endif()
message(STATUS "Distribution folder: ${KIT}, single setup file: ${SINGLE}")
