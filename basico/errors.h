// KS error codes: the base library's result of every operation that can fail.
//
// 0 is success; 1 to 122 follow the Linux errno numbering (41 and 58 unnamed); 301 means
// "nothing more to do"; 1000 and 1001 are the library's own generic failures.
#pragma once
#include <cstdint>

using KS_ErrorCode = int32_t;

// Every named code, stated once: the enum below and the name table in errors.cpp are both
// generated from this list. X(name, number).
#define KS_ERROR_CODES(X) \
  X(KS_SUCCESS, 0) \
  X(KS_EPERM, 1) \
  X(KS_ENOENT, 2) \
  X(KS_ESRCH, 3) \
  X(KS_EINTR, 4) \
  X(KS_EIO, 5) \
  X(KS_ENXIO, 6) \
  X(KS_E2BIG, 7) \
  X(KS_ENOEXEC, 8) \
  X(KS_EBADF, 9) \
  X(KS_ECHILD, 10) \
  X(KS_EAGAIN, 11) \
  X(KS_ENOMEM, 12) \
  X(KS_EACCES, 13) \
  X(KS_EFAULT, 14) \
  X(KS_ENOTBLK, 15) \
  X(KS_EBUSY, 16) \
  X(KS_EEXIST, 17) \
  X(KS_EXDEV, 18) \
  X(KS_ENODEV, 19) \
  X(KS_ENOTDIR, 20) \
  X(KS_EISDIR, 21) \
  X(KS_EINVAL, 22) \
  X(KS_ENFILE, 23) \
  X(KS_EMFILE, 24) \
  X(KS_ENOTTY, 25) \
  X(KS_ETXTBSY, 26) \
  X(KS_EFBIG, 27) \
  X(KS_ENOSPC, 28) \
  X(KS_ESPIPE, 29) \
  X(KS_EROFS, 30) \
  X(KS_EMLINK, 31) \
  X(KS_EPIPE, 32) \
  X(KS_EDOM, 33) \
  X(KS_ERANGE, 34) \
  X(KS_EDEADLK, 35) \
  X(KS_ENAMETOOLONG, 36) \
  X(KS_ENOLCK, 37) \
  X(KS_ENOSYS, 38) \
  X(KS_ENOTEMPTY, 39) \
  X(KS_ELOOP, 40) \
  X(KS_ENOMSG, 42) \
  X(KS_EIDRM, 43) \
  X(KS_ECHRNG, 44) \
  X(KS_EL2NSYNC, 45) \
  X(KS_EL3HLT, 46) \
  X(KS_EL3RST, 47) \
  X(KS_ELNRNG, 48) \
  X(KS_EUNATCH, 49) \
  X(KS_ENOCSI, 50) \
  X(KS_EL2HLT, 51) \
  X(KS_EBADE, 52) \
  X(KS_EBADR, 53) \
  X(KS_EXFULL, 54) \
  X(KS_ENOANO, 55) \
  X(KS_EBADRQC, 56) \
  X(KS_EBADSLT, 57) \
  X(KS_EBFONT, 59) \
  X(KS_ENOSTR, 60) \
  X(KS_ENODATA, 61) \
  X(KS_ETIME, 62) \
  X(KS_ENOSR, 63) \
  X(KS_ENONET, 64) \
  X(KS_ENOPKG, 65) \
  X(KS_EREMOTE, 66) \
  X(KS_ENOLINK, 67) \
  X(KS_EADV, 68) \
  X(KS_ESRMNT, 69) \
  X(KS_ECOMM, 70) \
  X(KS_EPROTO, 71) \
  X(KS_EMULTIHOP, 72) \
  X(KS_EDOTDOT, 73) \
  X(KS_EBADMSG, 74) \
  X(KS_EOVERFLOW, 75) \
  X(KS_ENOTUNIQ, 76) \
  X(KS_EBADFD, 77) \
  X(KS_EREMCHG, 78) \
  X(KS_ELIBACC, 79) \
  X(KS_ELIBBAD, 80) \
  X(KS_ELIBSCN, 81) \
  X(KS_ELIBMAX, 82) \
  X(KS_ELIBEXEC, 83) \
  X(KS_EILSEQ, 84) \
  X(KS_ERESTART, 85) \
  X(KS_ESTRPIPE, 86) \
  X(KS_EUSERS, 87) \
  X(KS_ENOTSOCK, 88) \
  X(KS_EDESTADDRREQ, 89) \
  X(KS_EMSGSIZE, 90) \
  X(KS_EPROTOTYPE, 91) \
  X(KS_ENOPROTOOPT, 92) \
  X(KS_EPROTONOSUPPORT, 93) \
  X(KS_ESOCKTNOSUPPORT, 94) \
  X(KS_EOPNOTSUPP, 95) \
  X(KS_EPFNOSUPPORT, 96) \
  X(KS_EAFNOSUPPORT, 97) \
  X(KS_EADDRINUSE, 98) \
  X(KS_EADDRNOTAVAIL, 99) \
  X(KS_ENETDOWN, 100) \
  X(KS_ENETUNREACH, 101) \
  X(KS_ENETRESET, 102) \
  X(KS_ECONNABORTED, 103) \
  X(KS_ECONNRESET, 104) \
  X(KS_ENOBUFS, 105) \
  X(KS_EISCONN, 106) \
  X(KS_ENOTCONN, 107) \
  X(KS_ESHUTDOWN, 108) \
  X(KS_ETOOMANYREFS, 109) \
  X(KS_ETIMEDOUT, 110) \
  X(KS_ECONNREFUSED, 111) \
  X(KS_EHOSTDOWN, 112) \
  X(KS_EHOSTUNREACH, 113) \
  X(KS_EALREADY, 114) \
  X(KS_EINPROGRESS, 115) \
  X(KS_ESTALE, 116) \
  X(KS_EUCLEAN, 117) \
  X(KS_ENOTNAM, 118) \
  X(KS_ENAVAIL, 119) \
  X(KS_EISNAM, 120) \
  X(KS_EREMOTEIO, 121) \
  X(KS_EDQUOT, 122) \
  X(KS_FINISHED, 301) \
  X(KS_ERROR_GENERIC_SOCKET, 1000) \
  X(KS_ERROR_GENERIC, 1001)

enum : KS_ErrorCode {
#define KS_ERROR_ENUM_ROW(name, number) name = number,
  KS_ERROR_CODES(KS_ERROR_ENUM_ROW)
#undef KS_ERROR_ENUM_ROW
  // Same constant as KS_SUCCESS; the name table calls it KS_SUCCESS.
  KS_OK = KS_SUCCESS,
};

// Win32 last-error number to KS code (the fixed table).
KS_ErrorCode ConverteErroWin32(uint32_t win32Error);
// The platform layer's last error as a KS code: ConverteErroWin32 of it.
KS_ErrorCode UltimoErroPlataforma();
// C-library errno to KS code, by name; 0 and unlisted numbers give KS_ERROR_GENERIC.
KS_ErrorCode ConverteErrno(int err);
// Constant name of a code, "KS_ERROR_UNKNOWN" for any value without one.
const char* NomeErro(KS_ErrorCode code);

// Error texts. Each stores the numeric code used in *out (when out is given) and returns
// KS_OK, or KS_ENOSYS for a source without a text.
KS_ErrorCode TextoErroSistema(uint32_t code, uint32_t* out, char* buf, uint32_t size);
KS_ErrorCode TextoErroC(int* out, char* buf, uint32_t size);
KS_ErrorCode TextoErroWin32(uint32_t* out, char* buf, uint32_t size);
KS_ErrorCode ObtemTextoErro(int source, uint32_t* out, char* buf, uint32_t size);
