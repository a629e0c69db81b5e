# A release signing key made on this machine for a build folder: test
# material that never leaves the build, so no private key is ever kept with
# the sources. Made on the first configure and kept, so a build's settings
# stay the same from one configure to the next.
#   vantor_test_release_key(<key file> <variable>)
# writes the Ed25519 private key to <key file> if it is not there yet and sets
# <variable> to its public half, the standard Base64 of the raw 32 bytes.
function(vantor_test_release_key key_file out_var)
  if(NOT EXISTS ${key_file})
    get_filename_component(dir ${key_file} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND openssl genpkey -algorithm ed25519 -out ${key_file}
                    RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "openssl genpkey could not make a test release key in ${dir}")
    endif()
  endif()
  # The raw public key is the last 32 bytes of its DER form.
  execute_process(COMMAND sh -c "openssl pkey -in \"$0\" -pubout -outform DER | tail -c 32 | base64"
                          ${key_file}
                  OUTPUT_VARIABLE public OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE read)
  string(LENGTH "${public}" length)
  if(NOT read EQUAL 0 OR NOT length EQUAL 44 OR NOT public MATCHES "^[A-Za-z0-9+/]+=$")
    message(FATAL_ERROR "the public half of ${key_file} could not be read")
  endif()
  set(${out_var} ${public} PARENT_SCOPE)
endfunction()
