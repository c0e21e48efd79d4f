cmake_minimum_required(VERSION 3.25)

# Assembles the distribution folder: the three programs and the payload, and
# the native layer's modules (MODULES, a list) beside the programs; then the
# single setup file SINGLE, the self-extracting program SELFEXTRACT followed
# by the folder (PACKER, run with PYTHON).
# Run with -DPAYLOAD=... -DKIT=... -DSETUP=... -DUNINSTALL=... -DUNI=...
# -DSELFEXTRACT=... -DSINGLE=... -DPACKER=... -DPYTHON=...
# -DEPOCH=... [-DMODULES=...] [-DZIP=...] [-DOBJCOPY=...]
# [-DSIGNABLE=ON [-DSIGN_PFX=... -DUNSIGNED=... -DOSSLSIGNCODE=...
# -DSIGN_PASSWORD_FILE=... -DSIGN_TIMESTAMP_URL=...]]. Fails naming every
# payload file that is missing.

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
# Signs a Windows program into another file: Authenticode with SHA-256. The
# password reaches osslsigncode as the name of its file, never as itself on
# a command line.
function(sign program out)
  set(command "${OSSLSIGNCODE}" sign -pkcs12 "${SIGN_PFX}" -h sha256 -n "Tevra Screen Saver")
  if(SIGN_PASSWORD_FILE)
    list(APPEND command -readpass "${SIGN_PASSWORD_FILE}")
  endif()
  if(SIGN_TIMESTAMP_URL)
    list(APPEND command -ts "${SIGN_TIMESTAMP_URL}")
  endif()
  file(REMOVE "${out}")
  execute_process(COMMAND ${command} -in "${program}" -out "${out}"
                  OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE signed)
  if(signed)
    message(FATAL_ERROR "Could not sign ${out} with ${SIGN_PFX}:\n${said}")
  endif()
  file(CHMOD "${out}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endfunction()

# Signed, the programs as built stay in UNSIGNED (there, the reproducible
# bytes) and the kit gets their signed copies; the single file carries the
# signed programs and is signed itself.
if(SIGN_PFX)
  file(REMOVE_RECURSE "${UNSIGNED}")
  file(MAKE_DIRECTORY "${UNSIGNED}")
endif()
foreach(pair "${SETUP}|setup.exe" "${UNINSTALL}|uninstall.exe" "${UNI}|uni.exe")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 program)
  list(GET pair 1 name)
  if(SIGN_PFX)
    ship("${program}" "${UNSIGNED}/${name}")
    sign("${UNSIGNED}/${name}" "${KIT}/${name}")
  else()
    ship("${program}" "${KIT}/${name}")
  endif()
endforeach()
foreach(module IN LISTS MODULES)
  get_filename_component(module_name "${module}" NAME)
  ship("${module}" "${KIT}/${module_name}")
endforeach()

# The single setup file: the stripped program, then the kit.
set(single_program "${SINGLE}.program")
set(single "${SINGLE}")
if(SIGN_PFX)
  get_filename_component(single_name "${SINGLE}" NAME)
  set(single "${UNSIGNED}/${single_name}")
endif()
ship("${SELFEXTRACT}" "${single_program}")
execute_process(COMMAND "${PYTHON}" "${PACKER}" "${single_program}" "${KIT}" "${single}" RESULT_VARIABLE packed)
file(REMOVE "${single_program}")
if(packed)
  message(FATAL_ERROR "Could not make ${single}")
endif()
if(SIGN_PFX)
  sign("${single}" "${SINGLE}")
endif()

if(ZIP)
  execute_process(COMMAND "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/kit-zip.py" "${KIT}" "${ZIP}" "${EPOCH}"
                  RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "Could not write ${ZIP}")
  endif()
endif()
set(signing "")
if(SIGN_PFX)
  set(signing ", their programs signed with ${SIGN_PFX}")
elseif(SIGNABLE)
  set(signing ", their programs unsigned (configure with -DTEVRA_SIGN_PFX=FILE to sign them)")
endif()
message(STATUS "Distribution folder: ${KIT}, single setup file: ${SINGLE}${signing}")
