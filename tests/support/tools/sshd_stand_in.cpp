// Stands in for sshd.exe in the diagnosis tests. Copied into a test folder, it answers as
// sshd_answer.h describes.
#include "sshd_answer.h"

int main() { return answerCheck(); }
