# orvex_limit_image_size(target bytes): links the target stripped and fails the build, removing
# the image, when it is larger than bytes. The installer keeps its payload header at a fixed
# offset, so its image must never outgrow it.
function(orvex_limit_image_size target limit)
  target_link_options(${target} PRIVATE -s -Wl,--gc-sections)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${target}> -DLIMIT=${limit}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_image_size.cmake
    VERBATIM)
endfunction()
