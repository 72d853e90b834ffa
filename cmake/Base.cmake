# Small helpers every other folder may use; they include nothing else of the project.
add_library(mailprep_base STATIC ${base_sources})
target_include_directories(mailprep_base PUBLIC src)
