/*
 * Checks the error translation layer: mapping Win32 and errno numbers to KS codes, naming KS
 * codes, and copying system, Win32 and C error text into a caller's buffer. Each table pairs
 * inputs with the expected code or name, including unmapped and edge numbers that must fall to a
 * generic or unknown result and never to success. The text tests prefill buffers with a fill byte
 * to show how many bytes each routine writes. In every case shown, the out pointer receives the
 * error number even when no text is written.
 */
#include "basico/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/lasterror.h"

namespace {

// int64_t lets one table carry 0xFFFFFFFF and negative numbers before the cast to each routine's
// parameter type.
struct Conversion {
  int64_t from;
  KS_ErrorCode to;
};

// Several Win32 numbers collapse onto one code (2 and 3 to KS_ENOENT; 5, 32 and 33 to KS_EACCES).
// Win32 0 is success, and any number outside the map, up to 0xFFFFFFFF, is generic.
TEST(ConverteErroWin32, EveryRowAndUnmappedNumbers) {
  const Conversion cases[] = {
      {0, KS_OK},            {2, KS_ENOENT},          {3, KS_ENOENT},
      {5, KS_EACCES},        {32, KS_EACCES},         {33, KS_EACCES},
      {80, KS_EEXIST},       {183, KS_EEXIST},        {104, KS_EINTR},
      {145, KS_ENOTEMPTY},   {112, KS_ENOSPC},        {1, KS_ERROR_GENERIC},
      {4, KS_ERROR_GENERIC}, {6, KS_ERROR_GENERIC},   {31, KS_ERROR_GENERIC},
      {288, KS_ERROR_GENERIC}, {0xFFFFFFFF, KS_ERROR_GENERIC},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(ConverteErroWin32(static_cast<uint32_t>(c.from)), c.to) << "win32 " << c.from;
  }
}

// EILSEQ is checked against a bare 84, which NomeErro below names KS_EILSEQ. Unlike Win32 0, errno
// 0 maps to generic.
TEST(ConverteErrno, FortyNamesMapToTheirCodesOthersAreGeneric) {
  const Conversion cases[] = {
      {ENOENT, KS_ENOENT},   {E2BIG, KS_E2BIG},       {ENOEXEC, KS_ENOEXEC},
      {EBADF, KS_EBADF},     {ENOMEM, KS_ENOMEM},     {EACCES, KS_EACCES},
      {EEXIST, KS_EEXIST},   {EXDEV, KS_EXDEV},       {EINVAL, KS_EINVAL},
      {ENFILE, KS_ENFILE},   {EMFILE, KS_EMFILE},     {ENOSPC, KS_ENOSPC},
      {EDOM, KS_EDOM},       {ERANGE, KS_ERANGE},     {EDEADLK, KS_EDEADLK},
      {EINTR, KS_EINTR},     {ECHILD, KS_ECHILD},     {EAGAIN, KS_EAGAIN},
      {EBUSY, KS_EBUSY},     {EFBIG, KS_EFBIG},       {EIO, KS_EIO},
      {EISDIR, KS_EISDIR},   {ENOTDIR, KS_ENOTDIR},   {EMLINK, KS_EMLINK},
      {ENOTBLK, KS_ENOTBLK}, {ENOTTY, KS_ENOTTY},     {ENXIO, KS_ENXIO},
      {EPERM, KS_EPERM},     {EPIPE, KS_EPIPE},       {EROFS, KS_EROFS},
      {ESPIPE, KS_ESPIPE},   {ESRCH, KS_ESRCH},       {ETXTBSY, KS_ETXTBSY},
      {EFAULT, KS_EFAULT},   {ENAMETOOLONG, KS_ENAMETOOLONG},
      {ENODEV, KS_ENODEV},   {ENOLCK, KS_ENOLCK},     {ENOSYS, KS_ENOSYS},
      {ENOTEMPTY, KS_ENOTEMPTY},
      {EILSEQ, 84},
      // Not in the list, and 0: generic, never success.
      {0, KS_ERROR_GENERIC}, {ELOOP, KS_ERROR_GENERIC}, {ETIMEDOUT, KS_ERROR_GENERIC},
      {ECONNRESET, KS_ERROR_GENERIC}, {-1, KS_ERROR_GENERIC}, {100000, KS_ERROR_GENERIC},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(ConverteErrno(static_cast<int>(c.from)), c.to) << "errno " << c.from;
  }
}

// Gaps between named codes, negative numbers and INT32_MIN all give the unknown name; 0 and KS_OK
// share the success name.
TEST(NomeErro, NamedAndUnknownCodes) {
  const struct {
    KS_ErrorCode code;
    const char* name;
  } cases[] = {
      {-1, "KS_ERROR_UNKNOWN"},     {41, "KS_ERROR_UNKNOWN"},
      {58, "KS_ERROR_UNKNOWN"},     {123, "KS_ERROR_UNKNOWN"},
      {302, "KS_ERROR_UNKNOWN"},    {1002, "KS_ERROR_UNKNOWN"},
      {INT32_MIN, "KS_ERROR_UNKNOWN"},
      {0, "KS_SUCCESS"},            {KS_OK, "KS_SUCCESS"},
      {40, "KS_ELOOP"},             {42, "KS_ENOMSG"},
      {84, "KS_EILSEQ"},            {122, "KS_EDQUOT"},
      {301, "KS_FINISHED"},         {1000, "KS_ERROR_GENERIC_SOCKET"},
      {1001, "KS_ERROR_GENERIC"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(NomeErro(c.code), c.name) << "code " << c.code;
  }
}

// Bytes a routine must leave alone keep this value, so comparing against it shows what was
// written.
constexpr char kFill = 'x';

TEST(TextoErroSistema, KnownTextLosesItsLineEndUnknownNamesTheNumber) {
  char buf[128];
  uint32_t out = 0;
  // Number 2 yields the system's text with any trailing CR or LF stripped; a number without text
  // yields "Unknown error" followed by the number.
  ASSERT_EQ(TextoErroSistema(2, &out, buf, sizeof buf), KS_OK);
  EXPECT_EQ(out, 2u);
  const std::string text = buf;
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;

  ASSERT_EQ(TextoErroSistema(9999, &out, buf, sizeof buf), KS_OK);
  EXPECT_EQ(out, 9999u);
  EXPECT_STREQ(buf, "Unknown error 9999");
}

TEST(TextoErroSistema, BoundedByTheBufferAndNullBufferStillReportsTheCode) {
  char buf[8];
  std::memset(buf, kFill, sizeof buf);
  // Size 5 holds four characters and the NUL at index 4, so buf[5] keeps the fill byte.
  ASSERT_EQ(TextoErroSistema(5, nullptr, buf, 5), KS_OK);
  EXPECT_EQ(std::strlen(buf), 4u);
  EXPECT_EQ(buf[5], kFill);

  std::memset(buf, kFill, sizeof buf);
  uint32_t out = 0;
  // Size 0 writes nothing at all, yet out still receives the number.
  ASSERT_EQ(TextoErroSistema(5, &out, buf, 0), KS_OK);
  EXPECT_EQ(out, 5u);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, kFill));

  out = 0;
  EXPECT_EQ(TextoErroSistema(32, &out, nullptr, 100), KS_OK);
  EXPECT_EQ(out, 32u);
}

TEST(TextoErroWin32, UsesTheThreadsLastError) {
  // With no number passed, the Win32 text routine reads the thread's last error: access denied
  // comes back as 5, with the same text as asking for 5 directly.
  plat::SetLastError(plat::kErrAccessDenied);
  char viaLast[128];
  char direct[128];
  uint32_t out = 0;
  ASSERT_EQ(TextoErroWin32(&out, viaLast, sizeof viaLast), KS_OK);
  EXPECT_EQ(out, 5u);
  ASSERT_EQ(TextoErroSistema(5, nullptr, direct, sizeof direct), KS_OK);
  EXPECT_STREQ(viaLast, direct);
}

TEST(TextoErroC, LongTextIsCutWithANulAtTheLastByte) {
  char buf[6];
  std::memset(buf, kFill, sizeof buf);
  int out = 0;
  errno = ENOENT;
  // A 6-byte buffer keeps the first five characters of the C text and puts the NUL in the last
  // byte.
  ASSERT_EQ(TextoErroC(&out, buf, sizeof buf), KS_OK);
  EXPECT_EQ(out, ENOENT);
  EXPECT_EQ(buf[sizeof buf - 1], '\0');
  EXPECT_EQ(std::string(buf), std::string(std::strerror(ENOENT)).substr(0, sizeof buf - 1));

  char whole[256];
  errno = EACCES;
  ASSERT_EQ(TextoErroC(&out, whole, sizeof whole), KS_OK);
  EXPECT_EQ(out, EACCES);
  EXPECT_STREQ(whole, std::strerror(EACCES));
}

TEST(TextoErroC, ZeroSizeOrNullBufferWritesNothing) {
  char buf[8];
  std::memset(buf, kFill, sizeof buf);
  int out = 0;
  errno = EINVAL;
  // Neither a zero size nor a null buffer stops errno from being reported through out.
  ASSERT_EQ(TextoErroC(&out, buf, 0), KS_OK);
  EXPECT_EQ(out, EINVAL);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, kFill));

  errno = EBUSY;
  EXPECT_EQ(TextoErroC(&out, nullptr, 8), KS_OK);
  EXPECT_EQ(out, EBUSY);
}

TEST(ObtemTextoErro, SourcesWithoutATextGiveEnosysAndLeaveTheBuffer) {
  // Sources 2, 3, 4 and -1 have no text routine: each gives KS_ENOSYS and leaves the buffer as
  // filled.
  for (int source : {2, 3, 4, -1}) {
    char buf[16];
    std::memset(buf, kFill, sizeof buf);
    EXPECT_EQ(ObtemTextoErro(source, nullptr, buf, sizeof buf), KS_ENOSYS) << source;
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, kFill)) << source;
  }
}

TEST(ObtemTextoErro, SourcesZeroAndOneReachTheCAndWin32Texts) {
  char buf[128];
  uint32_t out = 0;
  errno = ENOSPC;
  // Source 0 takes errno through the C text path, and source 1 takes the Win32 last error, which
  // the Win32 table maps from 80 to KS_EEXIST.
  ASSERT_EQ(ObtemTextoErro(0, &out, buf, sizeof buf), KS_OK);
  EXPECT_EQ(out, static_cast<uint32_t>(ENOSPC));
  EXPECT_STREQ(buf, std::strerror(ENOSPC));

  plat::SetLastError(plat::kErrFileExists);
  ASSERT_EQ(ObtemTextoErro(1, &out, buf, sizeof buf), KS_OK);
  EXPECT_EQ(out, 80u);
}

}  // namespace
