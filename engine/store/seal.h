// Sealing and opening an object's block in one pass: the check value's MD5
// and AES-256-CBC interleaved, so both run on one core at once.
#pragma once
