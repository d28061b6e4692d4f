if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Every layer ends up inside one shared library, which shows its host nothing but the C functions.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

add_compile_options(-Wall -Wextra $<$<BOOL:${RAVOLINK_WERROR}>:-Werror>)

if(RAVOLINK_SANITIZE)
  add_compile_options(-fsanitize=${RAVOLINK_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g1)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${RAVOLINK_SANITIZE})
  # Asio puts fences around its handlers, and g++ remarks on each that ThreadSanitizer ignores it.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  # The sanitizers guess the size of a thread's block of dynamic TLS from the bytes in front of it, and now and then
  # read a size of hundreds of terabytes there and die. The library's few bytes of TLS therefore go into the static
  # block, which every thread gets when it starts.
  add_compile_options(-ftls-model=initial-exec)
endif()

# ravolink_layer(<folder> SOURCES <file>... [USES <target>...])
# One folder of src/ as the static library ravolink_<folder>.
function(ravolink_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  add_library(ravolink_${folder} STATIC ${arg_SOURCES})
  target_include_directories(ravolink_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(ravolink_${folder} PUBLIC ${arg_USES})
endfunction()
