// How an update server lays out a version: "<version>/codelist.txt.zip"
// holding "codelist.txt", its minisign signature beside it, and one archive
// per file at the file's list path plus ".zip". The engine and the publisher
// spell the names here, once.
#pragma once

namespace layout {

constexpr char kListName[] = "codelist.txt";
constexpr char kArchiveSuffix[] = ".zip";
constexpr char kListArchiveName[] = "codelist.txt.zip";
constexpr char kSignatureSuffix[] = ".minisig";
constexpr char kListSignatureName[] = "codelist.txt.zip.minisig";

}  // namespace layout
