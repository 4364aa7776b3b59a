# Dear ImGui, built from Debian's source package with the launcher's settings
# (cmake/imgui/almaroq_imconfig.h), together with its GLFW and OpenGL 3 back ends.
#
# ALMAROQ_IMGUI_SOURCE_DIR names the unpacked source; when it is empty the source is
# unpacked by scripts/fetch-source into $ALMAROQ_SOURCE_CACHE (default
# ~/.cache/almaroq-src). Defines the target almaroq_imgui.

set(ALMAROQ_IMGUI_SOURCE_DIR "" CACHE PATH "Unpacked Dear ImGui source (Debian source package imgui)")
if(NOT ALMAROQ_IMGUI_SOURCE_DIR)
  if(DEFINED ENV{ALMAROQ_SOURCE_CACHE})
    set(cache "$ENV{ALMAROQ_SOURCE_CACHE}")
  else()
    set(cache "$ENV{HOME}/.cache/almaroq-src")
  endif()
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-source" imgui "${cache}"
    OUTPUT_VARIABLE fetched OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0 OR NOT EXISTS "${fetched}/imgui.cpp")
    message(FATAL_ERROR "Dear ImGui source could not be unpacked (scripts/fetch-source imgui ${cache})")
  endif()
  set(ALMAROQ_IMGUI_SOURCE_DIR "${fetched}" CACHE PATH "Unpacked Dear ImGui source (Debian source package imgui)" FORCE)
endif()

set(ALMAROQ_IMGUI_CONFIG "${CMAKE_CURRENT_LIST_DIR}/imgui/almaroq_imconfig.h")
set(src "${ALMAROQ_IMGUI_SOURCE_DIR}")
add_library(almaroq_imgui STATIC
  ${src}/imgui.cpp ${src}/imgui_draw.cpp ${src}/imgui_tables.cpp ${src}/imgui_widgets.cpp
  ${src}/backends/imgui_impl_glfw.cpp ${src}/backends/imgui_impl_opengl3.cpp)
target_include_directories(almaroq_imgui SYSTEM PUBLIC ${src} ${src}/backends)
target_compile_definitions(almaroq_imgui PUBLIC IMGUI_USER_CONFIG="${ALMAROQ_IMGUI_CONFIG}")
find_package(glfw3 3.3 REQUIRED)
find_package(OpenGL REQUIRED)
target_link_libraries(almaroq_imgui PUBLIC glfw OpenGL::GL ${CMAKE_DL_LIBS})
if(WIN32)
  target_link_libraries(almaroq_imgui PUBLIC imm32)
endif()
# Third-party code: built as its authors build it, without our warning set.
set_target_properties(almaroq_imgui PROPERTIES CXX_STANDARD 17)
target_compile_options(almaroq_imgui PRIVATE -w)
# Its file names, in it and in whatever includes its headers, are named from the folder
# the source was unpacked into.
get_filename_component(ALMAROQ_IMGUI_SOURCE_PARENT "${src}" DIRECTORY)
target_compile_options(almaroq_imgui PUBLIC
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${ALMAROQ_IMGUI_SOURCE_PARENT}/=>")
