# cmake -DFILE=<file> -P WriteChecksum.cmake: writes the SHA-256 of <file> to <file>.sum.
file(SHA256 "${FILE}" checksum)
file(WRITE "${FILE}.sum" "${checksum}\n")
