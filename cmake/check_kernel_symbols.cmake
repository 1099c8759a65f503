# cmake -DNM=nm -DOBJECTS="a.o;b.o" -P check_kernel_symbols.cmake: fails when
# an object defines code outside its kernel's namespaces (board_logs::K and
# simdjson::K, K the object's kernel): a weak definition the linker could pick
# for the whole program over the baseline one.
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND "${NM}" -C --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REGEX REPLACE ".*json_kernel_([a-z0-9]+)\\.cc\\.o$" "\\1" kernel "${object}")
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    # Code (T, W, t of an inline function is local, i) outside the kernel's namespaces.
    if(line MATCHES "^[0-9a-f]+ [TWi] (.*)$")
      set(name "${CMAKE_MATCH_1}")
      if(NOT name MATCHES "board_logs::${kernel}::" AND NOT name MATCHES "simdjson::${kernel}::")
        message(FATAL_ERROR "${object} defines shared code: ${name}")
      endif()
    endif()
  endforeach()
  message(STATUS "${object}: no code outside board_logs::${kernel} and simdjson::${kernel}")
endforeach()
