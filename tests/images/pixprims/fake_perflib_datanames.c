/* A stand-in performance library that exports the names of the three entry
   points the loader calls itself as data, not functions, and one primitive
   as a GNU indirect function. */
#define EXPORT __attribute__((visibility("default")))

EXPORT int ippSetNumThreads = 1;
EXPORT int ippGetStatusString = 2;
EXPORT int ippiGetLibVersion = 3;

static int fakeStatus(int status) { return status; }
static int (*chooseFakeStatus(void))(int) { return fakeStatus; }
EXPORT int ippiFakeStatus(int status) __attribute__((ifunc("chooseFakeStatus")));
