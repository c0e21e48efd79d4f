# The distribution folder: `cmake --build <tree> --target kit` (part of the
# default build) assembles <tree>/kit from the programs and the payload, and
# <tree>/TevraSetup.exe, the single setup file that carries it; the Windows
# build also zips the folder. The programs are built optimised with debug
# information (RelWithDebInfo unless another build type is asked for); the
# kit holds them stripped, the debug information stays beside them in bin/.
set(TEVRA_PAYLOAD ${CMAKE_SOURCE_DIR}/payload CACHE PATH "Folder with the payload files of the kit")
set(kit_dir ${CMAKE_BINARY_DIR}/kit)
set(kit_zip "")
if(WIN32)
  set(kit_zip ${CMAKE_BINARY_DIR}/tevra-kit.zip)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The native kit carries the layer's modules beside the programs, which
# find them there.
set(kit_modules "")
set(kit_module_targets "")
if(NOT WIN32)
  set(kit_modules "$<TARGET_FILE:win32_desktop>;$<TARGET_FILE:win32_fontconfig>")
  set(kit_module_targets win32_desktop win32_fontconfig)
endif()
# Signing the Windows programs with a packager's certificate (Authenticode,
# through osslsigncode): the password stays in its file, which only
# osslsigncode reads.
set(kit_signing "")
if(WIN32)
  set(TEVRA_SIGN_PFX "" CACHE FILEPATH "PKCS#12 file with the certificate and key that sign the Windows kit")
  set(TEVRA_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File that holds the password of TEVRA_SIGN_PFX")
  set(TEVRA_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time stamp server for the signatures")
  set(kit_signing -DSIGNABLE=ON)
  if(TEVRA_SIGN_PFX)
    find_program(TEVRA_OSSLSIGNCODE osslsigncode REQUIRED)
    foreach(file IN ITEMS "${TEVRA_SIGN_PFX}" "${TEVRA_SIGN_PASSWORD_FILE}")
      if(file AND NOT EXISTS "${file}")
        message(FATAL_ERROR "No such file: ${file}")
      endif()
    endforeach()
    list(APPEND kit_signing -DSIGN_PFX=${TEVRA_SIGN_PFX} -DSIGN_PASSWORD_FILE=${TEVRA_SIGN_PASSWORD_FILE}
         -DSIGN_TIMESTAMP_URL=${TEVRA_SIGN_TIMESTAMP_URL} -DOSSLSIGNCODE=${TEVRA_OSSLSIGNCODE}
         -DUNSIGNED=${CMAKE_BINARY_DIR}/unsigned)
  endif()
endif()
file(GLOB_RECURSE payload_files CONFIGURE_DEPENDS ${TEVRA_PAYLOAD}/*)
add_custom_target(kit ALL
  COMMAND ${CMAKE_COMMAND} -DPAYLOAD=${TEVRA_PAYLOAD} -DKIT=${kit_dir} -DZIP=${kit_zip} -DPYTHON=${Python3_EXECUTABLE}
          -DEPOCH=${TEVRA_SOURCE_DATE_EPOCH} -DOBJCOPY=${CMAKE_OBJCOPY}
          -DSETUP=$<TARGET_FILE:setup> -DUNINSTALL=$<TARGET_FILE:uninstall> -DUNI=$<TARGET_FILE:uni>
          "-DMODULES=${kit_modules}" ${kit_signing}
          -DSELFEXTRACT=$<TARGET_FILE:TevraSetup> -DSINGLE=${CMAKE_BINARY_DIR}/TevraSetup.exe
          -DPACKER=${CMAKE_SOURCE_DIR}/cmake/pack-kit.py
          -P ${CMAKE_SOURCE_DIR}/cmake/assemble-kit.cmake
  DEPENDS setup uninstall uni TevraSetup ${kit_module_targets} ${payload_files}
          ${CMAKE_SOURCE_DIR}/cmake/assemble-kit.cmake ${CMAKE_SOURCE_DIR}/cmake/kit-zip.py
          ${CMAKE_SOURCE_DIR}/cmake/pack-kit.py
  COMMENT "Assembling the distribution folder ${kit_dir}"
  VERBATIM)
