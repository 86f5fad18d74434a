if(CORDALIS_SANITIZE AND CORDALIS_THREAD_SANITIZE)
  message(FATAL_ERROR "CORDALIS_SANITIZE and CORDALIS_THREAD_SANITIZE cannot be combined")
endif()
if(CORDALIS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
# The parts that run on several threads (the trace library and its file locks) are also
# tested under ThreadSanitizer.
if(CORDALIS_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
