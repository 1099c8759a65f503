# The instruction sets of the JSON kernels (board_logs/json_kernels.h): the
# haswell kernel's file alone is compiled with AVX2, BMI, PCLMUL and LZCNT,
# simdjson's haswell flags, and runs only where they are found; every other
# file keeps the target's baseline, so that the tools run on every x86-64.
# That file is always optimized (-O2), also in a Debug build: unoptimized, it
# would define out of line, as the linker's one copy for the whole program,
# inline functions of the standard library and of simdjson's common part
# compiled with AVX2 (the test JsonKernels.AvxFileDefinesNoSharedCode checks
# that it defines none; with the sanitizers' checks a few stay out of line,
# and a sanitized build is run where it is built). ROOT is the source tree's
# root.
function(hourbar_json_kernel_flags ROOT)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set_source_files_properties("${ROOT}/board_logs/json_kernel_haswell.cc"
      PROPERTIES COMPILE_OPTIONS "-mavx2;-mbmi;-mpclmul;-mlzcnt;-O2")
  endif()
endfunction()
