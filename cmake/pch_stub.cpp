// Empty source: the target exists only to own a precompiled header.
