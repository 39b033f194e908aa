// (documents_dir, exists, read_whole_file, ReadOnlyFile, copy_file_replace: to come.)
