// The service's program entry. Start-up comes with its own change.
int main() { return 0; }
