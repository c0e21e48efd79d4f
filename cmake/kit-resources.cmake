# The kit's own resources, which every program of it carries: the manifest,
# the icon and the version block of resources/kit.rc.
set(TEVRA_KIT_RESOURCES ${CMAKE_SOURCE_DIR}/resources)

# tevra_kit_resources(<target> <script.rc> [files the script adds...])
function(tevra_kit_resources target rcfile)
  win32_add_resources(${target} ${rcfile} INCLUDES ${TEVRA_KIT_RESOURCES}
    DEPENDS ${TEVRA_KIT_RESOURCES}/kit.rc ${TEVRA_KIT_RESOURCES}/kit.manifest ${TEVRA_KIT_RESOURCES}/tevra.ico ${ARGN})
endfunction()
