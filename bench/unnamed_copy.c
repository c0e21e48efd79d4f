/* Copies a folder tree the way the layer's CopyFileA makes each file: an
   unnamed file in the target folder made with the source's permission bits,
   its contents by copy_file_range, the source's last-write time, then one
   link to its name. bench/install times it beside cp -r, so that the cost
   of those calls themselves shows apart from the layer's own.

   Each folder is copied in the byte order of its names, which is the order
   of the bench's lists and so of setup's copies. cp -r copies in the order
   readdir gives (on ext4, the order of the names' hashes), and on ext4 a
   folder filled in its hash order fills faster than one filled in name
   order: that difference is the file system's, not the layer's.

       unnamed_copy SOURCE TARGET */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int copy_file(int from_dir, int to_dir, const char *name) {
    int in = openat(from_dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return -1;
    int out = openat(to_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) return -1;
    for (;;) {
        ssize_t got = copy_file_range(in, NULL, out, NULL, (size_t)1 << 30, 0);
        if (got < 0) return -1;
        if (got == 0) break;
    }
    struct timespec times[2] = {{0, UTIME_NOW}, st.st_mtim};
    if (futimens(out, times) != 0 || linkat(out, "", to_dir, name, AT_EMPTY_PATH) != 0) return -1;
    close(out);
    close(in);
    return 0;
}

static int not_dots(const struct dirent *entry) {
    return strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0;
}

static int by_name(const struct dirent **a, const struct dirent **b) {
    return strcmp((*a)->d_name, (*b)->d_name);
}

static int copy_tree(int from_dir, int to_dir) {
    struct dirent **names;
    int count = scandirat(from_dir, ".", &names, not_dots, by_name);
    if (count < 0) return -1;
    int result = 0;
    for (int i = 0; i < count && result == 0; i++) {
        const char *name = names[i]->d_name;
        struct stat st;
        if (fstatat(from_dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = -1;
        } else if (S_ISDIR(st.st_mode)) {
            int from = openat(from_dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int to = from < 0 || mkdirat(to_dir, name, 0777) != 0
                         ? -1
                         : openat(to_dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            result = to < 0 ? -1 : copy_tree(from, to);
            if (from >= 0) close(from);
            if (to >= 0) close(to);
        } else if (S_ISREG(st.st_mode)) {
            result = copy_file(from_dir, to_dir, name);
        }
    }
    for (int i = 0; i < count; i++) free(names[i]);
    free(names);
    return result;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: unnamed_copy SOURCE TARGET\n");
        return 2;
    }
    int from = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (from < 0 || mkdir(argv[2], 0777) != 0) return 1;
    int to = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (to < 0 || copy_tree(from, to) != 0) {
        perror("unnamed_copy");
        return 1;
    }
    return 0;
}
