# Strictness and visibility in one place: every target links kavlo_options.
add_library(kavlo_options INTERFACE)
target_compile_features(kavlo_options INTERFACE cxx_std_20)
target_compile_options(kavlo_options INTERFACE
    -Wall -Wextra -pedantic -Wno-missing-field-initializers)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

option(KAVLO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KAVLO_SANITIZE)
    # A target with KAVLO_NO_VPTR_CHECK set keeps every check but the vptr one.
    target_compile_options(kavlo_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
        $<$<BOOL:$<TARGET_PROPERTY:KAVLO_NO_VPTR_CHECK>>:-fno-sanitize=vptr>)
    target_link_options(kavlo_options INTERFACE -fsanitize=address,undefined)
endif()

# libFuzzer targets need clang.
option(KAVLO_FUZZ "Build the fuzz targets (clang only)" OFF)
