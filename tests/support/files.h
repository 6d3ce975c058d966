/*
 * files.h: whole-file reads and writes for tests, as text (std::string) or
 * as bytes (Bytes), and the few questions tests ask about a path.
 */
#ifndef KOVRA_TESTS_SUPPORT_FILES_H
#define KOVRA_TESTS_SUPPORT_FILES_H

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

/* The whole file; empty if it cannot be read. */
std::string read_file(const std::string &path);
Bytes read_bytes(const std::string &path);

/* Replaces the file with data, making its missing parent folders; false on failure. */
bool write_file(const std::string &path, const std::string &data);
bool write_file(const std::string &path, const Bytes &data);

/* Makes path and its missing parents (mode 0755 before the umask); false on failure. */
bool make_dirs(const std::string &path);

/* Copies a file whole and sets mode on the copy. */
bool copy_file(const std::string &from, const std::string &to, int mode);
/* Copies the folder from, with everything in it and the modes, to the new path to. */
bool copy_tree(const std::string &from, const std::string &to);

bool file_exists(const std::string &path);
/* The permission bits of path, or -1 if it does not exist. */
int mode_of(const std::string &path);

Bytes to_bytes(const std::string &s);

#endif
