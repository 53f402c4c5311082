// Program entry and command line (filled in by the foundation work).
