// The parent project's own library, whose type libvyrk must not decide.
int parent_lib_answer() { return 42; }
