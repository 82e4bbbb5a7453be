# Fails unless the idle step boundary's object file refers to nothing but the
# run state and the step check: a boundary that called state() or any other
# out-of-line function again would show one more undefined symbol. Left out
# are a sanitizer's hooks and the exception runtime, which only an exception
# on its way through reaches. Run with -DNM=... -DOBJECT=...
set(expected _ZN9flagpatch11poll_eventsEi _ZN9flagpatch7g_stateE)
set(sanitizer_hooks "^__(asan|tsan|ubsan|sanitizer)_")
set(exception_runtime "^(_Unwind_|__cxa_|__gxx_personality_v0$|_ZSt9terminatev$)")

execute_process(COMMAND "${NM}" --undefined-only --format=posix "${OBJECT}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${OBJECT}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(referenced)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " .*" "" symbol "${line}")
  if(NOT symbol MATCHES "${sanitizer_hooks}" AND NOT symbol MATCHES "${exception_runtime}")
    list(APPEND referenced "${symbol}")
  endif()
endforeach()
list(SORT referenced)

if(NOT referenced STREQUAL expected)
  message(FATAL_ERROR "the idle step boundary refers to: ${referenced}\n"
                      "expected only: ${expected}")
endif()
