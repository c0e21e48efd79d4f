// Mutexes and WaitForSingleObject: names, ownership by a thread, and
// abandonment. Other threads stand in here for the other processes a
// named mutex is shared with (tests/layer shows those on the machine).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

namespace {

// A name no other run uses.
std::string UniqueName(const char* what) {
    return std::string("TevraTest-") + what + "-" + std::to_string(std::random_device{}());
}

// What a wait of another thread gives, and whether it could release then.
struct OtherThread {
    DWORD wait = WAIT_FAILED;
    BOOL released = FALSE;
    DWORD releaseError = 0;
};

OtherThread WaitInAnotherThread(HANDLE mutex, DWORD milliseconds, bool release) {
    OtherThread other;
    std::thread([&] {
        other.wait = WaitForSingleObject(mutex, milliseconds);
        if (!release) return;
        SetLastError(0);
        other.released = ReleaseMutex(mutex);
        other.releaseError = GetLastError();
    }).join();
    return other;
}

TEST(Mutex, ANameIsMadeOnceAndOpenedWhileAHandleIsOpen) {
    std::string name = UniqueName("name");
    SetLastError(123);
    HANDLE first = CreateMutexA(NULL, FALSE, name.c_str());
    ASSERT_TRUE(first != NULL);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());

    // The second create opens the same mutex; its initial owner is ignored.
    HANDLE second = CreateMutexA(NULL, TRUE, name.c_str());
    ASSERT_TRUE(second != NULL);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    OtherThread other = WaitInAnotherThread(first, 0, true);
    EXPECT_EQ(WAIT_OBJECT_0, other.wait);
    EXPECT_TRUE(other.released);

    HANDLE opened = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    ASSERT_TRUE(opened != NULL);
    // One mutex behind the three handles: owned through one, it is owned.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(opened, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitInAnotherThread(second, 0, false).wait);
    EXPECT_TRUE(ReleaseMutex(first));

    // Names are case-sensitive.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    SetLastError(0);
    EXPECT_TRUE(OpenMutexA(SYNCHRONIZE, FALSE, upper.c_str()) == NULL);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(opened));
    // The name went with its last handle.
    SetLastError(0);
    EXPECT_TRUE(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()) == NULL);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    HANDLE again = CreateMutexA(NULL, FALSE, name.c_str());
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    CloseHandle(again);
}

TEST(Mutex, ANameWithABackslashNeedsANamespace) {
    std::string name = UniqueName("space");
    SetLastError(0);
    EXPECT_TRUE(CreateMutexA(NULL, FALSE, ("No\\" + name).c_str()) == NULL);
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    // "Local\" is the session's namespace, where plain names are.
    HANDLE plain = CreateMutexA(NULL, FALSE, name.c_str());
    HANDLE local = CreateMutexA(NULL, FALSE, ("Local\\" + name).c_str());
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    HANDLE global = CreateMutexA(NULL, FALSE, ("Global\\" + name).c_str());
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    for (HANDLE h : {plain, local, global}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Mutex, TheOwningThreadWaitsAgainAndReleasesAsOften) {
    HANDLE mutex = CreateMutexA(NULL, TRUE, NULL);
    ASSERT_TRUE(mutex != NULL);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));

    // Another thread neither gets it nor can release it.
    OtherThread other = WaitInAnotherThread(mutex, 0, true);
    EXPECT_EQ(WAIT_TIMEOUT, other.wait);
    EXPECT_FALSE(other.released);
    EXPECT_EQ(ERROR_NOT_OWNER, other.releaseError);
    EXPECT_EQ(WAIT_TIMEOUT, WaitInAnotherThread(mutex, 50, false).wait);

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReleaseMutex(mutex)) << i;
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(ERROR_NOT_OWNER, GetLastError());
    other = WaitInAnotherThread(mutex, 0, true);
    EXPECT_EQ(WAIT_OBJECT_0, other.wait);
    EXPECT_TRUE(other.released);
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(Mutex, AWaiterGetsItWhenTheOwnerReleases) {
    HANDLE mutex = CreateMutexA(NULL, TRUE, UniqueName("waiter").c_str());
    ASSERT_TRUE(mutex != NULL);
    std::atomic<DWORD> waited{WAIT_FAILED};
    std::thread waiter([&] {
        waited = WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    });
    // Still owned here: the waiter cannot have it yet.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 20));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WAIT_FAILED, waited);
    EXPECT_TRUE(ReleaseMutex(mutex));
    waiter.join();
    EXPECT_EQ(WAIT_OBJECT_0, waited);
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(Mutex, AThreadThatEndsOwningItAbandonsIt) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        std::string name = UniqueName("abandoned");
        HANDLE mutex = CreateMutexA(NULL, FALSE, named ? name.c_str() : NULL);
        ASSERT_TRUE(mutex != NULL);
        EXPECT_EQ(WAIT_OBJECT_0, WaitInAnotherThread(mutex, 0, false).wait);
        // Abandoned once: the new owner is told, and owns it as any owner.
        EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, 1000));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
        EXPECT_EQ(WAIT_TIMEOUT, WaitInAnotherThread(mutex, 0, false).wait);
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_TRUE(CloseHandle(mutex));
    }
}

TEST(Mutex, HandlesThatAreNoMutexAreRefused) {
    HANDLE mutex = CreateMutexA(NULL, FALSE, NULL);
    ASSERT_TRUE(CloseHandle(mutex));
    SetLastError(0);
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(mutex, 0));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(mutex));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(NULL));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    SetLastError(0);
    EXPECT_TRUE(OpenMutexA(SYNCHRONIZE, FALSE, NULL) == NULL);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

}  // namespace
