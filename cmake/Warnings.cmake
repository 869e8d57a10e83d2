# Warnings for our own targets only; third-party headers come in as system includes.
function(zandrel_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(ZANDREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "")
  set(ZANDREL_WERROR ON CACHE BOOL "" FORCE)
endif()
