# Script mode: cmake -DIMAGE=file -DLIMIT=bytes -P check_image_size.cmake
file(SIZE "${IMAGE}" size)
if(size GREATER LIMIT)
  math(EXPR over "${size} - ${LIMIT}")
  file(REMOVE "${IMAGE}")
  message(FATAL_ERROR "${IMAGE} is ${size} bytes, ${over} over its limit of ${LIMIT}; "
                      "the payload header offset depends on it")
endif()
message(STATUS "${IMAGE}: ${size} of ${LIMIT} bytes")
