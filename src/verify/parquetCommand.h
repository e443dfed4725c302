// The command that made a Parquet file, read back from the key-value
// metadata of its footer (tarnwell.command), so that --verify FILE.parquet
// needs no other option.
#pragma once

#include <string>
#include <vector>

// The value of tarnwell.command in the footer of the Parquet file at path;
// "" when the file cannot be read, is no Parquet file or holds no such key.
std::string parquetMadeFrom(const std::string& path);

// The words of such a command, without the program's name and the output
// ("-f OUTPUT"), as arguments of a command line.
std::vector<std::string> commandArguments(const std::string& command);
